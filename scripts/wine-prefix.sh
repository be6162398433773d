#!/bin/sh
# Makes the Wine prefix that the Windows tests run in, once: quiet, Windows
# 10, and with the two settings Qt reads from the environment, which Wine
# does not pass on from Linux (names beginning with QT_ are dropped).
#   scripts/wine-prefix.sh PREFIX
set -eu
prefix=$1
[ -f "$prefix/.tavilon-ready" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No display: the tests run offscreen, and a wineserver started now must
# not hold on to a display that later runs lack.
unset DISPLAY WAYLAND_DISPLAY
wineboot -i >/dev/null 2>&1
wine winecfg /v win10 >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
wineserver -w
touch "$prefix/.tavilon-ready"
