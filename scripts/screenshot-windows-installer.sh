#!/bin/sh
# Takes the README's picture of the Windows installer under Wine on Xvfb,
# in a fresh prefix: its welcome, folder and finish pages, and the welcome
# page of an upgrade, which a second run of it shows, over an older version.
# PERCENT (100) is the scale Windows draws at, for a look at 125, 150 or
# 200 %.
#   scripts/screenshot-windows-installer.sh BUILD_DIR [output png [PERCENT]]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-session.sh"
shot=$(realpath -m "${2:-$here/docs/installer-windows.png}")
setup="$build/Tavilon-$version-setup.exe"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavilon'

wineboot -i >/dev/null 2>&1
use_windows_faces
dpi=$((96 * ${3:-100} / 100))
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
wineserver -w

# Nothing tells from outside when Wine has painted a page: a moment after
# the key that brought it.
take() { sleep 1; import -window "$window" "$work/$1.png"; }
start_setup() {
    wine "$setup" >/dev/null 2>&1 &
    window=$(find_window "^Tavilon $version Setup\$" 30)
}

start_setup
take welcome
xdotool key Return
take folder
xdotool key Return
timeout 60 sh -c "until wine reg query '$uninstall_key' /v InstallLocation >/dev/null 2>&1; do sleep 0.2; done"
take finish
# Finish, which starts Tavilon, closed here once it is up.
xdotool key Return
wait
find_window '^Tavilon - By Kestrum$' >/dev/null
wine taskkill /im tavilon.exe >/dev/null 2>&1
wineserver -w

wine reg add "$uninstall_key" /v DisplayVersion /d 0.9.0 /f >/dev/null
start_setup
take upgrade
xdotool key Escape
sleep 1
xdotool key Return
wait

mkdir -p "$(dirname "$shot")"
convert \( "$work/welcome.png" "$work/folder.png" -background white -splice 16x0 +append -chop 16x0 \) \
    \( "$work/finish.png" "$work/upgrade.png" -background white -splice 16x0 +append -chop 16x0 \) \
    -background white -splice 0x16 -append -chop 0x16 "$shot"
echo "saved $shot"
