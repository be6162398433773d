#!/bin/sh
# Checks both Windows downloads under Wine, in a fresh prefix and on Xvfb.
# First what needs no Wine: the executable's manifest and version, that it
# imports no network DLL, the installer's DPI awareness, that packaging refuses a tool without its
# licence, and signing with a throwaway certificate made here, timestamped
# by an authority of its own on 127.0.0.1: tavilon.exe and the installer
# signed, the tools not, and a certificate that cannot be used stopping
# the build with no package made. Then the installer,
# packaged here with the stand-in tools and one more:
# - it installs silently, with the zip's files, the list of them, the
#   shortcut and the Uninstall entry; its gpgv.exe verifies a good
#   signature made here and refuses a changed file; the installed Tavilon runs the
#   bundled yt-dlp, which finds the bundled ffmpeg through its PATH ahead
#   of another one;
# - while Tavilon runs, neither a silent upgrade nor a silent uninstall
#   changes anything, and both fail, the quiet uninstall that the Uninstall
#   entry names too; interactive, both ask to close it, and cancelled,
#   fail too;
# - a setup of the same version says so and installs it again, keeping a
#   tool the user has updated and renewing one that is merely older; one
#   of an older version says it downgrades and asks first, and silent, it
#   fails with nothing changed unless /ALLOWDOWNGRADE is given; the quiet
#   uninstall then removes them all, and an empty %TEMP%\Tavilon;
# - a silent upgrade by a setup without tools keeps the tools that were
#   fetched (listed in tools\fetched.txt) or updated in place, a setup
#   with tools writes none over a fetched one, and the quiet uninstall
#   removes the fetched ones too; the uninstall that the entry's
#   UninstallString starts goes through its pages to a last one that says
#   the settings stay, and it and a plain uninstall.exe /S each remove an
#   empty %TEMP%\Tavilon;
# - installed into a folder that holds the user's files, it is upgraded
#   there by the signed installer of a build without the one more tool:
#   interactive, with no folder page, then silent, whatever its /D; the
#   tool stays, a file of the older version goes, the uninstaller is
#   signed, the entry and the shortcut stay right; the uninstall then leaves the user's files, and the settings,
#   and a %TEMP%\Tavilon that is not empty, and removes all of its own,
#   and nothing that the list names outside.
# Then the zip, unpacked into a fresh folder, starts, keeps its settings
# in Tavilon.ini beside it and none in the registry, nor any file outside
# its folder on the prefix's drive, finds them there
# again when started anew, keeps the installer from installing while it
# runs, and without one of its DLLs it does not start. And Wine made no
# menu entries in its home.
#   scripts/check-windows-packages.sh BUILD_DIR
# CHECK_KEEP_GOING=1 reports every failure instead of stopping at the first.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-session.sh"
standin_tools="$build/tests/toolstandin"
plain_setup="$build/Tavilon-$version-setup.exe"
zip="$build/Tavilon-$version-windows-x64.zip"
failed=
fail() {
    printf 'check-windows-packages: %s\n' "$*" >&2
    [ -n "${CHECK_KEEP_GOING:-}" ] || exit 1
    failed=1
}
started=$(date +%s)

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavilon'
settings_key='HKCU\Software\Kestrum\Tavilon'
registry_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
registry_type() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *\(REG_[A-Z_]*\).*/\1/p"; }
# Every file and folder below one, with size and time: what "changed
# nothing" compares.
snapshot() { (cd "$1" && find . -printf '%P %s %T@\n' | LC_ALL=C sort); }
# What the installer's page or question shows, one control a line.
windowtext="$build/tests/windowtext/windowtext.exe"
window_text() { wine "$windowtext" "$1" 2>/dev/null | tr -d '\r'; }
# Waits up to 30 s for the window to show a line that holds the text.
window_says() { # TITLE TEXT
    says_tries=150
    until window_text "$1" | grep -qF -- "$2"; do
        says_tries=$((says_tries - 1))
        [ "$says_tries" -gt 0 ] || return 1
        sleep 0.2
    done
}

# Starts the program, waits for its window, closes it as a user would
# (a close message, not a kill) and expects exit code 0 with the window's
# geometry saved, which only a normal close writes.
starts_and_quits() {
    wine reg delete "$settings_key" /f >/dev/null 2>&1 || true
    wine "$1" >/dev/null 2>&1 &
    app=$!
    if ! find_window '^Tavilon - By Kestrum$' "${2:-60}" >/dev/null; then
        wineserver -k
        wait "$app" 2>/dev/null || true
        return 1
    fi
    close_tavilon
    [ -n "$(registry_value "$settings_key" windowGeometry)" ]
}
window_width() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
close_tavilon() {
    wine taskkill /im tavilon.exe >/dev/null 2>&1
    wait "$app"
}

[ -f "$zip" ] || fail "run make package-windows first"
[ -f "$standin_tools/yt-dlp.exe" ] || fail "no stand-in tools in $standin_tools"
[ -f "$windowtext" ] || fail "no $windowtext to read the installer's pages with"

# Every Wine run of the scripts and tests keeps winemenubuilder off.
for file in $(grep -l 'WINEDLLOVERRIDES[=]' "$here"/scripts/* "$here"/cmake/*); do
    if grep 'WINEDLLOVERRIDES[=]' "$file" | grep -qv 'winemenubuilder\.exe=d'; then
        fail "$(basename "$file") runs Wine with winemenubuilder"
    fi
done

# The executable as Windows reads it.
exe="$build/tavilon.exe"
grep -aq '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' "$exe" \
    || fail "tavilon.exe declares no support for Windows 10 and 11"
grep -aq '>PerMonitorV2</dpiAwareness>' "$exe" || fail "tavilon.exe is not per-monitor DPI aware (v2)"
copyright=$(sed -n 's/^TAVILON_COPYRIGHT:INTERNAL=//p' "$build/CMakeCache.txt")
strings -el "$exe" | grep -A 1 -x LegalCopyright | grep -qx "$copyright" \
    || fail "tavilon.exe has no LegalCopyright \"$copyright\""
# The network is the fetch program's alone: starting Tavilon loads none.
if x86_64-w64-mingw32-objdump -p "$exe" | grep -qi 'DLL Name: *Qt6Network'; then
    fail "tavilon.exe imports Qt6Network.dll"
fi

# Tools without a licence, and the packages with the stand-in tools.
mkdir "$work/unlicensed"
cp -r "$standin_tools"/* "$work/unlicensed/"
rm "$work/unlicensed/LICENSES/ffprobe.txt"
if "$here/scripts/package-windows.sh" "$build" "$work/unlicensed" "$work/unlicensed-out" \
    >/dev/null 2>"$work/unlicensed.log"; then
    fail "a tool without a licence was packaged"
fi
grep -q 'ffprobe\.exe' "$work/unlicensed.log" || fail "the refusal does not name the tool: $(cat "$work/unlicensed.log")"
# These packages hold one more tool, with a licence in a folder of its
# own, which the signed ones below do not: the upgrade from them must
# remove those.
cp -r "$standin_tools" "$work/tools"
cp -p "$standin_tools/ffprobe.exe" "$work/tools/retired.exe"
echo 'The retired tool is under no licence.' >"$work/tools/LICENSES/retired.txt"
mkdir "$work/tools/LICENSES/retired"
echo 'Its notice.' >"$work/tools/LICENSES/retired/NOTICE.txt"
"$here/scripts/package-windows.sh" "$build" "$work/tools" "$work/packages" >"$work/packages.log"
setup="$work/packages/Tavilon-$version-setup.exe"
tools_zip="$work/packages/Tavilon-$version-windows-x64.zip"
grep -aq 'WindowsSettings">true</dpiAware>' "$setup" || fail "the installer is not DPI aware"
if [ -z "${SIGN_PFX:-}" ]; then
    grep -qx 'package-windows: not signed .*' "$work/packages.log" || fail "an unsigned build does not say so"
fi

# Signed with a throwaway self-signed certificate of its own, made here.
# A timestamped signature on each of tavilon.exe, the installer and, once
# installed below, the uninstaller; none on the tools, which stay as they
# came.
signing="$work/signing"
mkdir -m 700 "$signing"
(umask 077 && head -c 24 /dev/urandom | base64 >"$signing/password")
openssl req -x509 -newkey rsa:2048 -noenc -days 2 -subj '/CN=Tavilon check signing' \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=critical,digitalSignature \
    -keyout "$signing/key.pem" -out "$signing/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/certificate.pem" \
    -passout "file:$signing/password" -out "$signing/check.pfx"
# And timestamped by an authority of its own, on 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -noenc -days 2 -subj '/CN=Tavilon check timestamps' \
    -addext extendedKeyUsage=critical,timeStamping -addext keyUsage=critical,digitalSignature \
    -keyout "$signing/tsa-key.pem" -out "$signing/tsa.pem" 2>/dev/null
echo 01 >"$signing/tsa.serial"
cat >"$signing/tsa.cnf" <<END
[ tsa ]
default_tsa = check
[ check ]
serial = $signing/tsa.serial
signer_cert = $signing/tsa.pem
signer_key = $signing/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
END
python3 "$here/scripts/timestamp-authority.py" "$signing/tsa.cnf" >"$signing/tsa.port" &
tsa=$!
trap 'kill "$tsa" 2>/dev/null; cleanup' EXIT INT TERM
tsa_tries=150
until [ -s "$signing/tsa.port" ]; do
    tsa_tries=$((tsa_tries - 1))
    [ "$tsa_tries" -gt 0 ] || { fail "the timestamp authority did not start"; break; }
    sleep 0.2
done
# The files named as a user may name them: relative to where it runs.
signed_packages() { # OUT_DIR [VARIABLE=VALUE...]
    out_dir=$1
    shift
    (cd "$signing" && env SIGN_PFX=check.pfx SIGN_PASSWORD_FILE=password \
        SIGN_TIMESTAMP_URL="http://127.0.0.1:$(cat tsa.port)/" "$@" \
        "$here/scripts/package-windows.sh" "$build" "$standin_tools" "$out_dir")
}
is_signed() {
    osslsigncode verify -CAfile "$signing/certificate.pem" -TSA-CAfile "$signing/tsa.pem" -in "$1" \
        >"$signing/verify.log" 2>&1 \
        && grep -qx 'Signature verification: ok' "$signing/verify.log" \
        && grep -q 'Subject: /CN=Tavilon check signing$' "$signing/verify.log" \
        && grep -qx 'Timestamp Server Signature verification: ok' "$signing/verify.log"
}
signed_packages "$work/signed" >/dev/null || fail "the signed packages were not made"
signed_setup="$work/signed/Tavilon-$version-setup.exe"
is_signed "$signed_setup" || fail "the signed installer has no signature: $(cat "$signing/verify.log")"
unzip -q "$work/signed/Tavilon-$version-windows-x64.zip" -d "$work/signed/zip"
signed_folder="$work/signed/zip/Tavilon-$version"
is_signed "$signed_folder/tavilon.exe" || fail "the signed zip's tavilon.exe has no signature"
! is_signed "$build/tavilon.exe" || fail "signing changed the build's own tavilon.exe"
for tool in "$standin_tools"/*.exe; do
    cmp -s "$tool" "$signed_folder/tools/$(basename "$tool")" || fail "signing changed tools\\$(basename "$tool")"
done
# A certificate that cannot be used stops the build, and it leaves no
# package, not even the one an earlier build made there.
free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo wrong >"$work/wrong-password"
unusable_certificate() { # WHAT WORD-IN-THE-MESSAGE VARIABLE=VALUE...
    what=$1 word=$2
    shift 2
    mkdir -p "$work/unusable"
    cp "$work/packages"/Tavilon-* "$work/unusable/"
    if signed_packages "$work/unusable" "$@" >/dev/null 2>"$work/unusable.log"; then
        fail "packaging with $what succeeded"
    fi
    grep -q "$word" "$work/unusable.log" || fail "packaging with $what says: $(cat "$work/unusable.log")"
    [ -z "$(ls "$work/unusable")" ] || fail "packaging with $what left $(ls "$work/unusable")"
}
unusable_certificate "a wrong password" SIGN_PASSWORD_FILE SIGN_PASSWORD_FILE="$work/wrong-password"
unusable_certificate "a missing certificate" SIGN_PFX SIGN_PFX="$work/missing.pfx"
unusable_certificate "a missing password file" SIGN_PASSWORD_FILE SIGN_PASSWORD_FILE="$work/missing-password"
unusable_certificate "an unreachable timestamp server" SIGN_TIMESTAMP_URL \
    SIGN_TIMESTAMP_URL="http://127.0.0.1:$free_port/"
kill "$tsa"
wait "$tsa" 2>/dev/null || true
trap cleanup EXIT INT TERM

wineboot -i >/dev/null 2>&1
# Wine names the Windows user after the Linux one.
user=$(id -un)
home="$WINEPREFIX/drive_c/users/$user"
temp_tavilon="$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')")/Tavilon"
installed="$home/AppData/Local/Programs/Tavilon"
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavilon.lnk"
# A second ffmpeg, on the system's PATH, that the bundled one must beat.
cp "$standin_tools/ffmpeg.exe" "$WINEPREFIX/drive_c/windows/ffmpeg.exe"

# The installer.
wine "$setup" /S || fail "the silent install failed"
wineserver -w

# Every file of the zip, the uninstaller and the list of the files, and
# nothing else.
# The zip's portable marker is the one file that the installer leaves out.
zip_files() { unzip -Z1 "$1" | sed -n "s|^Tavilon-$version/||p" | grep -v -e '/$' -e '^$' -e '^portable\.txt$' | LC_ALL=C sort; }
listed_files() { iconv -f UTF-16LE -t UTF-8 "$1/installed-files.txt" | tr -d '\r' | tr '\\' / | LC_ALL=C sort; }
expected=$(zip_files "$tools_zip")
actual=$(cd "$installed" && find . -type f | sed 's|^\./||' | grep -vx -e uninstall.exe -e installed-files.txt | LC_ALL=C sort)
[ "$expected" = "$actual" ] || {
    echo "$expected" > "$work/expected"; echo "$actual" > "$work/actual"
    diff "$work/expected" "$work/actual" >&2 || true
    fail "the installed files differ from the zip's"
}
[ "$(listed_files "$installed")" = "$expected" ] || fail "installed-files.txt does not list the installed files"
for tool in yt-dlp ffmpeg ffprobe; do
    cmp -s "$standin_tools/$tool.exe" "$installed/tools/$tool.exe" || fail "tools\\$tool.exe is not the bundled one"
    cmp -s "$standin_tools/LICENSES/$tool.txt" "$installed/LICENSES/tools/$tool.txt" || fail "no licence for $tool.exe"
    grep -q "^$tool\.exe  *$(stat -c %s "$standin_tools/$tool.exe")  *$(sha256sum "$standin_tools/$tool.exe" | cut -d ' ' -f 1)\$" \
        "$installed/tools/README.txt" || fail "tools\\README.txt does not list $tool.exe with its size and SHA-256"
done
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
for file in gpgv.exe Qt6Network.dll tls/qschannelbackend.dll LICENSES/gnupg/gnupg-GPL-3.0.txt \
    LICENSES/gnupg/libgcrypt-copyright.txt LICENSES/gnupg/libgpg-error-copyright.txt; do
    [ -f "$installed/$file" ] || fail "no $file for the fetch"
done
# The shipped gpgv.exe, run by its full path, verifies a detached signature
# made here with a key of the check's own, and refuses the file changed.
gnupg="$work/gnupg"
mkdir -m 700 "$gnupg"
gpg --homedir "$gnupg" --batch --passphrase '' --quick-gen-key 'Tavilon check <check@tavilon.invalid>' \
    rsa2048 sign never 2>/dev/null
gpg --homedir "$gnupg" --export >"$work/check-key.gpg" 2>/dev/null
fingerprint=$(gpg --homedir "$gnupg" --with-colons --fingerprint 2>/dev/null | sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
printf '%064d  yt-dlp_win.zip\n' 0 >"$work/SHA2-256SUMS"
gpg --homedir "$gnupg" --batch --detach-sign -o "$work/SHA2-256SUMS.sig" "$work/SHA2-256SUMS" 2>/dev/null
gpgconf --homedir "$gnupg" --kill gpg-agent
gpgv_verifies() { # FILE
    gpgv_code=0
    wine "$installed/gpgv.exe" --status-fd 1 --keyring "$(winepath -w "$work/check-key.gpg")" \
        "$(winepath -w "$work/SHA2-256SUMS.sig")" "$(winepath -w "$1")" >"$work/gpgv.out" 2>&1 || gpgv_code=$?
    return "$gpgv_code"
}
if gpgv_verifies "$work/SHA2-256SUMS"; then
    grep -q "^\[GNUPG:\] VALIDSIG $fingerprint " "$work/gpgv.out" \
        || fail "gpgv.exe verified the good signature without naming its key: $(cat "$work/gpgv.out")"
else
    fail "gpgv.exe refused a good signature: $(cat "$work/gpgv.out")"
fi
sed 's/yt-dlp/yt-dlq/' "$work/SHA2-256SUMS" >"$work/SHA2-256SUMS.changed"
if gpgv_verifies "$work/SHA2-256SUMS.changed"; then
    fail "gpgv.exe verified a changed file: $(cat "$work/gpgv.out")"
fi
grep -q '^\[GNUPG:\] BADSIG ' "$work/gpgv.out" || fail "gpgv.exe did not call the changed file's signature bad: $(cat "$work/gpgv.out")"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
grep -aq 'Programs\\Tavilon\\tavilon.exe' "$shortcut" || fail "the shortcut does not start the installed program"
[ "$(registry_value "$uninstall_key" DisplayName)" = Tavilon ] || fail "no Uninstall entry"
[ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the Uninstall entry has no version"
[ "$(registry_value "$uninstall_key" Publisher)" = Kestrum ] || fail "the Uninstall entry has no publisher"
registry_value "$uninstall_key" DisplayIcon | grep -q 'tavilon.exe$' || fail "the Uninstall entry has no icon"
[ "$(registry_type "$uninstall_key" EstimatedSize)" = REG_DWORD ] || fail "the Uninstall entry has no EstimatedSize"
estimated=$(($(registry_value "$uninstall_key" EstimatedSize || true) + 0))
measured=$(du -sk --apparent-size "$installed" | cut -f 1)
[ $((estimated * 10)) -gt $((measured * 9)) ] && [ $((estimated * 10)) -lt $((measured * 11)) ] \
    || fail "EstimatedSize is $estimated KB, the folder $measured KB"
starts_and_quits "$installed/tavilon.exe" || fail "the installed program did not start and quit cleanly"

# A download with the installed program and its tools. It keeps running.
music="$WINEPREFIX/drive_c/users/Public/Music"
wine reg add "$settings_key" /v lastUrl /d 'https://example.invalid/watch?v=1' /f >/dev/null
wine reg add "$settings_key" /v outputDirectory /d 'C:/users/Public/Music' /f >/dev/null
wine reg add "$settings_key" /v formatIndex /t REG_DWORD /d 0 /f >/dev/null
wine "$installed/tavilon.exe" >/dev/null 2>&1 &
app=$!
find_window '^Tavilon - By Kestrum$' >/dev/null \
    || fail "the installed program did not start"
press_download
if wait_for_file "$music/Stand-in clip.txt"; then
    windows_installed="C:\\users\\$user\\AppData\\Local\\Programs\\Tavilon"
    grep -qxF "[stand-in] yt-dlp at $windows_installed\\tools\\yt-dlp.exe" "$music/Stand-in clip.txt" \
        || fail "Tavilon did not run the bundled yt-dlp: $(cat "$music/Stand-in clip.txt")"
    grep -qxF "[stand-in] ffmpeg answered: ffmpeg stand-in at $windows_installed\\tools\\ffmpeg.exe" "$music/Stand-in clip.txt" \
        || fail "yt-dlp did not find the bundled ffmpeg first: $(cat "$music/Stand-in clip.txt")"
    grep -qE '^\[stand-in\] temporary folder: .*\\Tavilon\\run-[0-9a-f]{16}\\$' "$music/Stand-in clip.txt" \
        || fail "yt-dlp did not get a temporary folder of its run's own: $(cat "$music/Stand-in clip.txt")"
else
    fail "a download with the installed program wrote nothing"
fi

# While it runs: the silent upgrade and uninstall fail and change nothing.
before=$(snapshot "$installed")
wine reg add "$uninstall_key" /v DisplayVersion /d 0.9.0 /f >/dev/null
code=0
wine "$setup" /S || code=$?
[ "$code" = 2 ] || fail "a silent upgrade while Tavilon runs exited with $code, not 2"
[ "$(snapshot "$installed")" = "$before" ] || fail "a silent upgrade while Tavilon runs changed files"
[ "$(registry_value "$uninstall_key" DisplayVersion)" = 0.9.0 ] || fail "a silent upgrade while Tavilon runs changed the Uninstall entry"
wine reg add "$uninstall_key" /v DisplayVersion /d "$version" /f >/dev/null
# In place (_?=), the uninstaller's exit code is its own.
code=0
wine "$installed/uninstall.exe" /S "_?=C:\\users\\$user\\AppData\\Local\\Programs\\Tavilon" || code=$?
[ "$code" = 2 ] || fail "a silent uninstall while Tavilon runs exited with $code, not 2"
[ "$(snapshot "$installed")" = "$before" ] || fail "a silent uninstall while Tavilon runs changed files"
[ -n "$(registry_value "$uninstall_key" DisplayName)" ] || fail "a silent uninstall while Tavilon runs removed the Uninstall entry"
[ -f "$shortcut" ] || fail "a silent uninstall while Tavilon runs removed the shortcut"
# The quiet uninstall that deployment tools run, as the entry writes it.
quiet_uninstall() {
    quiet=$(registry_value "$uninstall_key" QuietUninstallString)
    program=$(printf '%s' "$quiet" | sed -n 's/^"\([^"]*\)".*/\1/p')
    arguments=$(printf '%s' "$quiet" | sed 's/^"[^"]*" //')
    [ -n "$program" ] && [ "${arguments%% *}" = /S ] \
        || { fail "the Uninstall entry's QuietUninstallString is \"$quiet\""; return 1; }
    wine "$program" /S "${arguments#/S }"
}
code=0
quiet_uninstall || code=$?
[ "$code" = 2 ] || fail "the quiet uninstall while Tavilon runs exited with $code, not 2"
[ "$(snapshot "$installed")" = "$before" ] || fail "the quiet uninstall while Tavilon runs changed files"
[ -n "$(registry_value "$uninstall_key" DisplayName)" ] || fail "the quiet uninstall while Tavilon runs removed the Uninstall entry"
# Interactive, both ask to close Tavilon (a message box, not their first
# page) and, cancelled, change nothing either.
cancelled_while_running() { # WHAT WINDOW-TITLE COMMAND...
    what=$1 title=$2
    shift 2
    "$@" >/dev/null 2>&1 &
    run=$!
    box=$(find_window "^$title\$" 30)
    [ "$(window_width "$box")" -lt 400 ] || fail "the interactive $what did not ask to close Tavilon"
    xdotool key Escape
    if wait "$run"; then
        fail "the interactive $what, cancelled while Tavilon runs, reported success"
    fi
    [ "$(snapshot "$installed")" = "$before" ] || fail "the cancelled interactive $what changed files"
}
cancelled_while_running installer "Tavilon $version Setup" wine "$setup"
cancelled_while_running uninstaller "Tavilon $version Uninstall" \
    wine "$installed/uninstall.exe" "_?=C:\\users\\$user\\AppData\\Local\\Programs\\Tavilon"
close_tavilon || fail "the installed program did not quit cleanly after its download"
left=$(find "$WINEPREFIX/drive_c/users" -path '*/Tavilon/run-*' | head -n 3)
[ -z "$left" ] || fail "Tavilon left its runs' temporary folders: $left"

# Presses Finish, until the page is there to take it, and expects Tavilon
# to start.
finish_starts_tavilon() {
    finish_tries=30
    until find_window '^Tavilon - By Kestrum$' 1 >/dev/null; do
        finish_tries=$((finish_tries - 1))
        [ "$finish_tries" -gt 0 ] || { fail "the finish page of the $1 did not start Tavilon"; break; }
        xdotool key Return
        sleep 1
    done
    wait "$setup_run" || fail "the interactive $1 failed"
    wine taskkill /im tavilon.exe >/dev/null 2>&1 || true
    wineserver -w
}

# The same version again: the first page says so, and it puts back what
# is missing.
setup_title="Tavilon $version Setup"
rm "$installed/tavilon.exe"
wine "$setup" >/dev/null 2>&1 &
setup_run=$!
window_says "$setup_title" "Tavilon $version is installed in:" \
    && window_says "$setup_title" "Setup will install the same version there again." \
    || fail "the setup of the installed version says: $(window_text "$setup_title")"
xdotool key Return
finish_starts_tavilon reinstall
# yt-dlp -U rewrites its file in place, newer than the package's; a tool
# that is merely older is renewed by the setup, silent.
printf 'updated by yt-dlp -U\n' >> "$installed/tools/yt-dlp.exe"
cp "$installed/tools/yt-dlp.exe" "$work/updated-yt-dlp.exe"
printf 'an old ffmpeg\n' > "$installed/tools/ffmpeg.exe"
touch -d 2001-01-01 "$installed/tools/ffmpeg.exe"
rm "$installed/tavilon.exe"
wine "$setup" /S || fail "the silent reinstall failed"
wineserver -w
cmp -s "$work/updated-yt-dlp.exe" "$installed/tools/yt-dlp.exe" || fail "the reinstall replaced the yt-dlp.exe the user updated"
cmp -s "$standin_tools/ffmpeg.exe" "$installed/tools/ffmpeg.exe" || fail "the reinstall kept an older ffmpeg.exe"
[ -f "$installed/tavilon.exe" ] || fail "the reinstall did not renew tavilon.exe"

# Over a newer version. Silent, it refuses with code 3 and changes nothing.
wine reg add "$uninstall_key" /v DisplayVersion /d 9.0.0 /f >/dev/null
before=$(snapshot "$installed")
code=0
wine "$setup" /S || code=$?
[ "$code" = 3 ] || fail "a silent downgrade exited with $code, not 3"
[ "$(snapshot "$installed")" = "$before" ] || fail "a silent downgrade changed files"
[ "$(registry_value "$uninstall_key" DisplayVersion)" = 9.0.0 ] || fail "a silent downgrade changed the Uninstall entry"
# Interactive, it names both versions and asks before it goes on; No
# leaves it on its first page, Yes downgrades.
wine "$setup" >/dev/null 2>&1 &
setup_run=$!
window_says "$setup_title" "Tavilon 9.0.0 is installed in:" \
    && window_says "$setup_title" "This setup holds an older version, $version: Setup will downgrade Tavilon there to it, once you confirm." \
    || fail "the downgrade's first page says: $(window_text "$setup_title")"
downgrade_question="Replace Tavilon 9.0.0 with the older version $version?"
xdotool key Return
window_says "$setup_title" "$downgrade_question" || fail "the downgrade did not ask: $(window_text "$setup_title")"
xdotool key n
window_says "$setup_title" "Tavilon 9.0.0 is installed in:" || fail "No to the downgrade left its first page"
[ "$(snapshot "$installed")" = "$before" ] || fail "No to the downgrade changed files"
xdotool key Return
window_says "$setup_title" "$downgrade_question" || fail "the downgrade did not ask again"
xdotool key y
timeout 60 sh -c "until wine reg query '$uninstall_key' /v DisplayVersion 2>/dev/null | grep -q 'REG_SZ *$version'; do sleep 0.2; done" \
    || fail "the confirmed downgrade did not install"
finish_starts_tavilon downgrade
# And silent, when allowed.
wine reg add "$uninstall_key" /v DisplayVersion /d 9.0.0 /f >/dev/null
wine "$setup" /S /ALLOWDOWNGRADE || fail "the silent downgrade with /ALLOWDOWNGRADE failed"
wineserver -w
[ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the silent downgrade with /ALLOWDOWNGRADE did not install"

# A setup with no tools, silent, over an install whose tools were fetched
# (the fetch lists what it placed in tools\fetched.txt, in UTF-8, with a
# byte order mark or not) or updated in place, keeps them all as they are;
# and a setup with tools writes none of its own over a fetched one, even
# one older than its own.
[ -f "$plain_setup" ] || fail "no $plain_setup, a setup without tools"
printf 'updated in place by -U\n' >> "$installed/tools/yt-dlp.exe"
mkdir -p "$installed/tools/_internal/lib" "$installed/tools/LICENSES"
echo 'fetched deno' > "$installed/tools/deno.exe"
echo 'fetched runtime' > "$installed/tools/_internal/lib/python3.dll"
echo 'fetched licence' > "$installed/tools/LICENSES/deno.txt"
printf 'fetched ffprobe\n' > "$installed/tools/ffprobe.exe"
touch -d 2001-01-01 "$installed/tools/ffprobe.exe"
printf '\357\273\277deno.exe\r\n_internal/lib/python3.dll\r\nLICENSES\\deno.txt\r\nffprobe.exe\r\n' \
    > "$installed/tools/fetched.txt"
tools_before=$(cd "$installed/tools" && find . -type f ! -name README.txt -exec sha256sum {} + | LC_ALL=C sort)
wine reg add "$uninstall_key" /v DisplayVersion /d 0.9.0 /f >/dev/null
wine "$plain_setup" /S || fail "the silent upgrade with a setup without tools failed"
wineserver -w
[ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the setup without tools did not upgrade"
[ "$(cd "$installed/tools" && find . -type f ! -name README.txt -exec sha256sum {} + | LC_ALL=C sort)" = "$tools_before" ] \
    || fail "the silent upgrade with a setup without tools changed the tools folder: $(cd "$installed/tools" && find . -type f)"
[ -f "$installed/LICENSES/tools/yt-dlp.txt" ] || fail "the silent upgrade with a setup without tools removed the tools' licences"
wine "$setup" /S || fail "the silent reinstall over fetched tools failed"
wineserver -w
grep -qx 'fetched ffprobe' "$installed/tools/ffprobe.exe" || fail "the setup with tools wrote its ffprobe.exe over the fetched one"

# What a -U leaves when its own clean-up did not run goes too, and what a
# cancelled one left half written; and what the fetch placed.
printf 'the yt-dlp before -U\n' > "$installed/tools/yt-dlp.exe.old"
printf 'half of a newer yt-dlp\n' > "$installed/tools/yt-dlp.exe.new"
mkdir -p "$temp_tavilon"
quiet_uninstall || fail "the quiet uninstall failed"
wineserver -w
[ ! -e "$installed/tools/deno.exe" ] && [ ! -e "$installed/tools/_internal" ] && [ ! -e "$installed/tools/fetched.txt" ] \
    || fail "the uninstall left the fetched tools: $(find "$installed/tools" | head -n 5)"
[ ! -e "$installed" ] || fail "the uninstall left $(find "$installed" | head -n 3)"
[ ! -e "$temp_tavilon" ] || fail "the uninstall left an empty $temp_tavilon"
[ ! -e "$shortcut" ] || fail "the uninstall left the shortcut"
[ -z "$(registry_value "$uninstall_key" DisplayName)" ] || fail "the uninstall left the Uninstall entry"
[ -n "$(registry_value "$settings_key" lastUrl)" ] || fail "the uninstall removed the settings"

# The uninstall that Windows' settings start, as the entry names it, goes
# on from a copy in %TEMP% through its pages, the last of which says that
# the settings stay; and a plain uninstall.exe /S goes through such a copy
# too. Each removes an empty %TEMP%\Tavilon as well.
wine "$plain_setup" /S || fail "the silent install without tools failed"
wineserver -w
mkdir -p "$temp_tavilon"
uninstall_string=$(registry_value "$uninstall_key" UninstallString)
program=$(printf '%s' "$uninstall_string" | sed -n 's/^"\([^"]*\)"$/\1/p')
[ -n "$program" ] || fail "the Uninstall entry's UninstallString is \"$uninstall_string\""
wine "$program" || fail "the UninstallString's uninstaller did not start"
# Its pages' title ends in a space, which its question's does not.
uninstall_title="Tavilon $version Uninstall "
if ! find_window "^$uninstall_title\$" 30 >/dev/null; then
    fail "the UninstallString's uninstaller showed no page"
    wineserver -k
elif xdotool key Return && window_says "$uninstall_title" "Your settings stay"; then
    xdotool key Return
else
    fail "the uninstaller's last page says: $(window_text "$uninstall_title")"
    wineserver -k
fi
wineserver -w
[ ! -e "$installed" ] || fail "the UninstallString's uninstall left $(find "$installed" | head -n 3)"
[ ! -e "$temp_tavilon" ] || fail "the UninstallString's uninstall left an empty $temp_tavilon"
[ -n "$(registry_value "$settings_key" lastUrl)" ] || fail "the UninstallString's uninstall removed the settings"
wine "$plain_setup" /S || fail "the silent install without tools failed"
wineserver -w
mkdir -p "$temp_tavilon"
wine "$installed/uninstall.exe" /S || fail "the plain silent uninstall failed"
wineserver -w
[ ! -e "$installed" ] || fail "the plain silent uninstall left $(find "$installed" | head -n 3)"
[ ! -e "$temp_tavilon" ] || fail "the plain silent uninstall left an empty $temp_tavilon"

# Into a folder of the user's own, with a download inside it, typed on
# the folder page of the interactive installer: welcome, folder, progress,
# and a finish page that starts Tavilon when left as it is.
mystuff="$home/Documents/MyStuff"
windows_mystuff="C:\\users\\$user\\Documents\\MyStuff"
mkdir -p "$mystuff/Photos"
echo thesis > "$mystuff/thesis.docx"
echo holiday > "$mystuff/Photos/holiday.jpg"
wine "$setup" >/dev/null 2>&1 &
setup_run=$!
page=$(find_window "^Tavilon $version Setup\$" 30)
[ "$(window_width "$page")" -ge 400 ] || fail "the installer shows no welcome page"
xdotool key Return
xdotool key ctrl+a
xdotool type "$windows_mystuff"
xdotool key Return
timeout 60 sh -c "until [ -n \"\$(wine reg query '$uninstall_key' /v InstallLocation 2>/dev/null)\" ]; do sleep 0.2; done" \
    || fail "the interactive install did not finish"
finish_starts_tavilon install
[ -f "$mystuff/tools/retired.exe" ] || fail "nothing was installed into MyStuff"
echo clip > "$mystuff/Stand-in clip.mp3"
echo mine > "$mystuff/tools/deno.exe"
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# The files of the build, and only those, in the list; those, the user's,
# the list and the uninstaller in the folder; the entry and the shortcut.
# And the tools of an earlier build that this one does not ship, with
# their licences, in the list and the folder both.
kept_as_they_should() { # WHAT ZIP [KEPT-TOOL...]
    what=$1 build_zip=$2
    shift 2
    [ "$(listed_files "$mystuff")" = "$( (zip_files "$build_zip"; [ $# = 0 ] || printf '%s\n' "$@") | LC_ALL=C sort)" ] \
        || fail "after the $what, installed-files.txt lists other files than that build ships and the tools it keeps"
    expected=$( (zip_files "$build_zip"; printf '%s\n' Photos/holiday.jpg 'Stand-in clip.mp3' thesis.docx \
        tools/deno.exe installed-files.txt uninstall.exe; [ $# = 0 ] || printf '%s\n' "$@") | LC_ALL=C sort)
    [ "$(files_in "$mystuff")" = "$expected" ] || {
        echo "$expected" > "$work/expected"; files_in "$mystuff" > "$work/actual"
        diff "$work/expected" "$work/actual" >&2 || true
        fail "after the $what, MyStuff holds other files than the build's and the user's"
    }
    [ "$(registry_value "$uninstall_key" InstallLocation)" = "$windows_mystuff" ] \
        || fail "after the $what, the Uninstall entry names $(registry_value "$uninstall_key" InstallLocation)"
    [ "$(registry_value "$uninstall_key" UninstallString)" = "\"$windows_mystuff\\uninstall.exe\"" ] \
        || fail "after the $what, the Uninstall entry starts $(registry_value "$uninstall_key" UninstallString)"
    [ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "after the $what, the Uninstall entry has no version"
    grep -aq 'Documents\\MyStuff\\tavilon.exe' "$shortcut" || fail "after the $what, the shortcut does not start MyStuff\\tavilon.exe"
}
kept_as_they_should install "$tools_zip"

# The signed installer of a build without the retired tool: it upgrades
# MyStuff, saying so on its welcome page, where it goes on to install
# with no folder page, which would wait for a second key; the retired
# tool stays, with its licence, since its user may have updated it, but a
# file of the earlier version's own that this one does not ship goes,
# with its folder; and the uninstaller is signed.
mkdir "$mystuff/retired"
echo 'A file of an older version.' > "$mystuff/retired/NOTICE.txt"
printf 'retired\\NOTICE.txt\r\n' | iconv -f UTF-8 -t UTF-16LE >> "$mystuff/installed-files.txt"
retired_tool="tools/retired.exe LICENSES/tools/retired.txt LICENSES/tools/retired/NOTICE.txt"
wine reg add "$uninstall_key" /v DisplayVersion /d 0.9.0 /f >/dev/null
wine "$signed_setup" >/dev/null 2>&1 &
setup_run=$!
page=$(find_window "^Tavilon $version Setup\$" 30)
xdotool key Return
timeout 60 sh -c "until wine reg query '$uninstall_key' /v DisplayVersion 2>/dev/null | grep -q 'REG_SZ *$version'; do sleep 0.2; done" \
    || fail "the interactive upgrade showed the folder page, or did not finish"
finish_starts_tavilon upgrade
cmp -s "$work/tools/retired.exe" "$mystuff/tools/retired.exe" || fail "the upgrade removed a tool that the new build no longer ships"
[ ! -e "$mystuff/retired" ] || fail "the upgrade kept a file of the older version, or its folder"
# shellcheck disable=SC2086
kept_as_they_should upgrade "$work/signed/Tavilon-$version-windows-x64.zip" $retired_tool
is_signed "$mystuff/uninstall.exe" || fail "the signed installer wrote an uninstaller with no signature"
is_signed "$mystuff/tavilon.exe" || fail "the signed installer wrote a tavilon.exe with no signature"
# Silent, it upgrades the same folder, whatever /D asks.
wine "$signed_setup" /S "/D=C:\\users\\$user\\Documents\\Elsewhere" || fail "the silent upgrade failed"
wineserver -w
[ ! -e "$home/Documents/Elsewhere" ] || fail "the silent upgrade went to the /D folder instead of MyStuff"
# shellcheck disable=SC2086
kept_as_they_should "silent upgrade" "$work/signed/Tavilon-$version-windows-x64.zip" $retired_tool

# The list lies in a folder the user can write to; lines of it that name
# files outside, or several, remove nothing.
echo keep > "$home/Documents/keep.txt"
printf '..\\keep.txt\r\n%s\\Documents\\keep.txt\r\n*.mp3\r\nPhotos\\*\r\n' "C:\\users\\$user" \
    | iconv -f UTF-8 -t UTF-16LE >> "$mystuff/installed-files.txt"
mkdir -p "$temp_tavilon/run-0123456789abcdef"
wine "$mystuff/uninstall.exe" /S || fail "the silent uninstall from MyStuff failed"
wineserver -w
[ -d "$temp_tavilon/run-0123456789abcdef" ] || fail "the uninstall removed a %TEMP%\\Tavilon that was not empty"
[ -d "$mystuff" ] || { fail "the uninstall removed MyStuff, with the user's files"; mkdir -p "$mystuff"; }
left=$(cd "$mystuff" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "Photos/holiday.jpg Stand-in clip.mp3 thesis.docx tools/deno.exe " ] \
    || fail "the uninstall from MyStuff left \"$left\" of the user's files and its own"
[ -f "$home/Documents/keep.txt" ] || fail "the uninstall removed a file outside MyStuff that a line of its list named"
[ ! -e "$shortcut" ] || fail "the uninstall from MyStuff left the shortcut"
[ -z "$(registry_value "$uninstall_key" DisplayName)" ] || fail "the uninstall from MyStuff left the Uninstall entry"
[ -z "$(cd "$mystuff" && find . -mindepth 1 -type d | grep -vx -e ./Photos -e ./tools)" ] \
    || fail "the uninstall from MyStuff left folders of its own: $(cd "$mystuff" && find . -type d)"

# The zip, in a fresh folder: portable, it keeps its settings beside it.
unzip -q "$zip" -d "$work/portable"
portable="$work/portable/Tavilon-$version"
ini_value() { sed -n "s/^$2=//p" "$1" | tr -d '\r'; }
wine reg delete "$settings_key" /f >/dev/null 2>&1 || true
# The run folder planted above would be cleaned up as abandoned.
rm -rf "$temp_tavilon"
wineserver -w
drive_before=$(snapshot "$WINEPREFIX/drive_c")
wine "$portable/tavilon.exe" >/dev/null 2>&1 &
app=$!
if find_window '^Tavilon - By Kestrum$' >/dev/null; then
    # The URL field has the focus.
    xdotool type --delay 20 'https://example.invalid/portable'
    close_tavilon || fail "the unzipped program did not quit cleanly"
else
    fail "the unzipped program did not start"
fi
! wine reg query "$settings_key" >"$work/registry" 2>&1 \
    || fail "the unzipped program wrote settings to the registry: $(cat "$work/registry")"
[ "$(ini_value "$portable/Tavilon.ini" lastUrl)" = 'https://example.invalid/portable' ] \
    || fail "the unzipped program kept no lastUrl in Tavilon.ini beside it: $(cat "$portable/Tavilon.ini" 2>&1)"
[ -n "$(ini_value "$portable/Tavilon.ini" windowGeometry)" ] || fail "the unzipped program kept no windowGeometry in Tavilon.ini"
# Started anew, it reads them there: what it saves on closing is what it
# found.
wine "$portable/tavilon.exe" >/dev/null 2>&1 &
app=$!
find_window '^Tavilon - By Kestrum$' >/dev/null || fail "the unzipped program did not start again"
close_tavilon || fail "the unzipped program did not quit cleanly again"
[ "$(ini_value "$portable/Tavilon.ini" lastUrl)" = 'https://example.invalid/portable' ] \
    || fail "the unzipped program, started anew, lost its lastUrl: $(cat "$portable/Tavilon.ini")"
! wine reg query "$settings_key" >"$work/registry" 2>&1 \
    || fail "the unzipped program, started anew, wrote to the registry: $(cat "$work/registry")"
wineserver -w
snapshot "$WINEPREFIX/drive_c" >"$work/drive-after"
echo "$drive_before" | diff - "$work/drive-after" >"$work/drive-changes" \
    || fail "the unzipped program wrote outside its folder: $(head -n 5 "$work/drive-changes")"
# Running there, it holds the mark that the installer looks for, which is
# all the installer can see of a Tavilon outside the folder it installs to.
wine "$work/portable/Tavilon-$version/tavilon.exe" >/dev/null 2>&1 &
app=$!
find_window '^Tavilon - By Kestrum$' >/dev/null \
    || fail "the unzipped program did not start"
code=0
wine "$setup" /S || code=$?
[ "$code" = 2 ] || fail "a silent install while Tavilon runs elsewhere exited with $code, not 2"
[ ! -e "$installed" ] || fail "a silent install while Tavilon runs elsewhere installed"
close_tavilon || fail "the unzipped program did not quit cleanly"
# And the check itself sees a missing DLL.
rm "$work/portable/Tavilon-$version/Qt6Widgets.dll"
rm "$portable/portable.txt"
if starts_and_quits "$work/portable/Tavilon-$version/tavilon.exe" 20; then
    fail "a program without Qt6Widgets.dll still passed"
fi

wineserver -w
# Wine makes the prefix's Documents a link to the home; menu entries and
# icons would go below .local and .config.
made=$(find "$wine_home/.local" "$wine_home/.config" -type f 2>/dev/null | head -n 3)
[ -z "$made" ] || fail "Wine made menu entries or icons: $made"

[ -z "$failed" ] || exit 1
echo "check-windows-packages: installer and zip pass under Wine in $(($(date +%s) - started)) s"
