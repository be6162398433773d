#!/bin/sh
# Starts the loopback GitHub for the fetch's tests under Wine, which cannot
# start it themselves: PORTS-FILE gets its line once it serves, PID-FILE
# its process, which stop-for-wine.sh ends.
#   start-for-wine.sh PORTS-FILE PID-FILE STAND-INS
set -eu
ports=$1 pidfile=$2 standins=$3
rm -f "$ports" "$ports.part"
# Its own output goes to files: ctest waits for every holder of its pipes.
python3 "$(dirname "$0")/server.py" --windows "$standins" > "$ports.part" 2> "$ports.log" < /dev/null &
echo $! > "$pidfile"
tries=0
until grep -q '^PORTS ' "$ports.part" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "start-for-wine: the server did not start" >&2
        exit 1
    fi
    sleep 0.1
done
mv "$ports.part" "$ports"
