#!/bin/sh
# Ends the server that start-for-wine.sh started.
#   stop-for-wine.sh PID-FILE
set -eu
if [ -f "$1" ]; then
    kill "$(cat "$1")" 2>/dev/null || true
    rm -f "$1"
fi
