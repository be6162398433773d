#!/bin/sh
# Takes the README's picture of the Windows program: the portable zip,
# unpacked and started under Wine on Xvfb, in a fresh prefix, with a URL and
# an MP3 choice in its settings and the stand-in tools in its tools folder,
# after a download with them.
#   scripts/screenshot-windows.sh BUILD_DIR [output png]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-session.sh"
shot=$(realpath -m "${2:-$here/docs/screenshot-windows.png}")

wineboot -i >/dev/null 2>&1
unzip -q "$build/Tavilon-$version-windows-x64.zip" -d "$WINEPREFIX/drive_c"
program="$WINEPREFIX/drive_c/Tavilon-$version"
cp "$build/tests/toolstandin/"*.exe "$program/tools/"
use_windows_faces
key='HKCU\Software\Kestrum\Tavilon'
wine reg add "$key" /v lastUrl /d 'https://www.youtube.com/watch?v=dQw4w9WgXcQ' /f >/dev/null
wine reg add "$key" /v outputDirectory /d 'C:/users/Public/Music' /f >/dev/null
wine reg add "$key" /v formatIndex /t REG_DWORD /d 0 /f >/dev/null
wine reg add "$key" /v qualityIndex /t REG_DWORD /d 1 /f >/dev/null
wineserver -w

wine "$program/tavilon.exe" >/dev/null 2>&1 &
window=$(find_window '^Tavilon - By Kestrum$')
press_download
wait_for_file "$WINEPREFIX/drive_c/users/Public/Music/Stand-in clip.txt"
# The stand-in ends right after writing it; let the window show the end.
sleep 2
mkdir -p "$(dirname "$shot")"
import -window "$window" "$shot"
wine taskkill /im tavilon.exe >/dev/null 2>&1
wait
echo "saved $shot"
