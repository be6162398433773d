#!/bin/sh
# Takes the README's picture of the Windows program: the portable zip,
# unpacked and started under Wine on Xvfb, in a fresh prefix, with a URL and
# an MP3 choice in its settings. Wine runs no yt-dlp.exe here, so the
# picture shows the window before a download.
#   scripts/screenshot-windows.sh BUILD_DIR [output png]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-session.sh"
shot=$(realpath -m "${2:-$here/docs/screenshot-windows.png}")

unzip -q "$build/Tavilon-$version-windows-x64.zip" -d "$work"
wineboot -i >/dev/null 2>&1
key='HKCU\Software\Kestrum\Tavilon'
wine reg add "$key" /v lastUrl /d 'https://www.youtube.com/watch?v=dQw4w9WgXcQ' /f >/dev/null
wine reg add "$key" /v outputDirectory /d 'C:/users/Public/Music' /f >/dev/null
wine reg add "$key" /v formatIndex /t REG_DWORD /d 0 /f >/dev/null
wine reg add "$key" /v qualityIndex /t REG_DWORD /d 1 /f >/dev/null

wine "$work/Tavilon-$version/tavilon.exe" >/dev/null 2>&1 &
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tavilon - By Kestrum$' | head -n 1)
sleep 2
mkdir -p "$(dirname "$shot")"
import -window "$window" "$shot"
wine taskkill /im tavilon.exe >/dev/null 2>&1
wait
echo "saved $shot"
