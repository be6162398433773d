#!/bin/sh
# Runs the start-up benchmark as Windows programs under Wine, with real
# windows on an Xvfb display of its own, in the build's own Wine prefix.
#   scripts/bench-windows.sh BUILD
set -eu
build=$(realpath "$1")
prefix="$build/wineprefix"
"$(dirname "$0")/wine-prefix.sh" "$prefix"
# A wineserver started without a display keeps a desktop without one, and
# one started on the display below would keep a display that goes with it:
# each run ends its own before the next begins.
WINEPREFIX="$prefix" wineserver -w
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$build/wine-run.sh" "$build/bench/tavilon_bench.exe" \
    -platform windows --startup || status=$?
WINEPREFIX="$prefix" wineserver -w
exit $status
