#!/bin/sh
# Checks both Windows downloads under Wine, in a fresh prefix and on Xvfb:
# the installer installs silently, the installed program starts, shows its
# window and quits cleanly when asked to close, the Start-menu shortcut and
# the Uninstall entry are there, and the silent uninstall leaves nothing;
# the zip, unpacked into a fresh folder, starts the same way, and without
# one of its DLLs it must not.
#   scripts/check-windows-packages.sh BUILD_DIR
set -eu
. "$(dirname "$0")/wine-session.sh"
setup="$build/Tavilon-$version-setup.exe"
zip="$build/Tavilon-$version-windows-x64.zip"
fail() { echo "check-windows-packages: $*" >&2; exit 1; }
started=$(date +%s)

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavilon'
registry_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }

# Starts the program, waits for its window, closes it as a user would
# (a close message, not a kill) and expects exit code 0 with the window's
# geometry saved, which only a normal close writes.
starts_and_quits() {
    wine reg delete 'HKCU\Software\Kestrum\Tavilon' /f >/dev/null 2>&1 || true
    wine "$1" >/dev/null 2>&1 &
    app=$!
    if ! timeout "${2:-60}" xdotool search --sync --onlyvisible --name '^Tavilon - By Kestrum$' >/dev/null; then
        wineserver -k
        wait "$app" 2>/dev/null || true
        return 1
    fi
    wine taskkill /im tavilon.exe >/dev/null 2>&1
    wait "$app" || return 1
    [ -n "$(registry_value 'HKCU\Software\Kestrum\Tavilon' windowGeometry)" ]
}

[ -f "$setup" ] && [ -f "$zip" ] || fail "run make package-windows first"
wineboot -i >/dev/null 2>&1

# The installer.
wine "$setup" /S || fail "the silent install failed"
wineserver -w
# Wine names the Windows user after the Linux one.
home="$WINEPREFIX/drive_c/users/$(id -un)"
installed="$home/AppData/Local/Programs/Tavilon"
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavilon.lnk"

# Every file of the zip, and the uninstaller, and nothing else.
expected=$(unzip -Z1 "$zip" | sed -n "s|^Tavilon-$version/||p" | grep -v -e '/$' -e '^$' | sort)
actual=$(cd "$installed" && find . -type f | sed 's|^\./||' | grep -vx uninstall.exe | sort)
[ "$expected" = "$actual" ] || {
    echo "$expected" > "$work/expected"; echo "$actual" > "$work/actual"
    diff "$work/expected" "$work/actual" >&2 || true
    fail "the installed files differ from the zip's"
}
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
grep -aq 'Programs\\Tavilon\\tavilon.exe' "$shortcut" || fail "the shortcut does not start the installed program"
[ "$(registry_value "$uninstall_key" DisplayName)" = Tavilon ] || fail "no Uninstall entry"
[ "$(registry_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the Uninstall entry has no version"
[ "$(registry_value "$uninstall_key" Publisher)" = Kestrum ] || fail "the Uninstall entry has no publisher"
registry_value "$uninstall_key" DisplayIcon | grep -q 'tavilon.exe$' || fail "the Uninstall entry has no icon"
starts_and_quits "$installed/tavilon.exe" || fail "the installed program did not start and quit cleanly"

wine "$installed/uninstall.exe" /S || fail "the silent uninstall failed"
wineserver -w
[ ! -e "$installed" ] || fail "the uninstall left $(find "$installed" | head -n 3)"
[ ! -e "$shortcut" ] || fail "the uninstall left the shortcut"
[ -z "$(registry_value "$uninstall_key" DisplayName)" ] || fail "the uninstall left the Uninstall entry"

# The zip, in a fresh folder.
unzip -q "$zip" -d "$work/portable"
starts_and_quits "$work/portable/Tavilon-$version/tavilon.exe" || fail "the unzipped program did not start and quit cleanly"
# And the check itself sees a missing DLL.
rm "$work/portable/Tavilon-$version/Qt6Widgets.dll"
if starts_and_quits "$work/portable/Tavilon-$version/tavilon.exe" 20; then
    fail "a program without Qt6Widgets.dll still passed"
fi

echo "check-windows-packages: installer and zip pass under Wine in $(($(date +%s) - started)) s"
