#!/bin/sh
# Runs a Windows test under Wine beside a fetch server of its own, started
# here on the host: Wine gives a Linux program no pipes. The test finds the
# server in TAVILON_FETCH_SERVER: "github-port objects-port CA keyring
# fingerprint", the files in Windows' form. The server ends with this script.
# usage: with-server.sh PROGRAMS-FOLDER COMMAND...
set -eu
programs=$1
shift
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/input"
python3 "$here/server.py" --windows-programs "$programs" < "$work/input" > "$work/ready" &
server=$!
# Its input stays open, and so it serves, until this is closed.
exec 3> "$work/input"
tries=0
until grep -q '^PORTS ' "$work/ready"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "the fetch server did not start" >&2
        exit 1
    fi
    sleep 0.1
done
read -r _ github objects ca keyring fingerprint < "$work/ready"
TAVILON_FETCH_SERVER="$github $objects Z:$ca Z:$keyring $fingerprint"
export TAVILON_FETCH_SERVER
status=0
"$@" || status=$?
exec 3>&-
wait "$server" || true
exit "$status"
