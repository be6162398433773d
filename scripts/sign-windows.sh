#!/bin/sh
# Signs Windows programs in place (Authenticode, SHA-256) with the
# certificate and key in SIGN_PFX (PKCS#12), whose password is the first
# line of SIGN_PASSWORD_FILE, timestamped by SIGN_TIMESTAMP_URL (RFC 3161)
# when it is set. The password goes to osslsigncode in its file, never on a
# command line, where any user's ps would show it. A program that cannot be
# signed stays as it was, and the script fails saying why.
#   SIGN_PFX=FILE SIGN_PASSWORD_FILE=FILE [SIGN_TIMESTAMP_URL=URL] \
#       scripts/sign-windows.sh PROGRAM...
# makensis runs it on the uninstaller, which is why it takes no options.
set -eu
fail() { echo "sign-windows: $*" >&2; exit 1; }
[ -f "${SIGN_PFX:-}" ] && [ -r "$SIGN_PFX" ] || fail "no certificate to read at SIGN_PFX=${SIGN_PFX:-}"
[ -f "${SIGN_PASSWORD_FILE:-}" ] && [ -r "$SIGN_PASSWORD_FILE" ] \
    || fail "no password file to read at SIGN_PASSWORD_FILE=${SIGN_PASSWORD_FILE:-}"
command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (apt-get install osslsigncode)"
log=$(mktemp)
trap 'rm -f "$log"' EXIT INT TERM

sign() {
    if [ -n "${SIGN_TIMESTAMP_URL:-}" ]; then
        set -- "$@" -ts "$SIGN_TIMESTAMP_URL"
    fi
    osslsigncode sign -pkcs12 "$SIGN_PFX" -readpass "$SIGN_PASSWORD_FILE" -h sha256 -n Tavilon "$@"
}

for program; do
    if ! sign -in "$program" -out "$program.signed" >"$log" 2>&1; then
        rm -f "$program.signed"
        if grep -q 'PKCS#12' "$log"; then
            reason="the password in SIGN_PASSWORD_FILE does not open SIGN_PFX=$SIGN_PFX, or that holds no certificate and key"
        elif grep -q 'timestamping failed' "$log"; then
            reason="no timestamp from SIGN_TIMESTAMP_URL=$SIGN_TIMESTAMP_URL"
        else
            reason=$(grep -v '^Connecting to' "$log" | head -n 3 | tr '\n' ' ')
        fi
        fail "$(basename "$program") is not signed: $reason"
    fi
    mv "$program.signed" "$program"
done
