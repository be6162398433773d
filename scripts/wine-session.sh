# Sourced by the scripts that run the Windows downloads under Wine, with
# the build folder as $1: they run on an Xvfb display of their own, in a
# fresh Wine prefix inside a work folder that goes when they end, with a
# home of their own there too (Wine links the prefix's Documents to the
# home), so that nothing Wine does can reach yours. Sets build, version,
# work and wine_home.
if [ -z "${TAVILON_ON_XVFB:-}" ]; then
    TAVILON_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
wine_home="$work/home"
mkdir "$wine_home"
# No menu entries or icons for what the installers make (winemenubuilder).
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$wine_home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Windows draws its dialogs in Segoe UI, and Tavilon's log asks for
# Monospace, which Windows answers with Courier New. Wine has neither, and
# Qt would fall back to a serif face: sans and fixed-width faces stand in
# for them, the second as a font that Wine lists under that name, since Qt
# takes a fallback only from the fonts it finds. For the screenshots.
use_windows_faces() {
    fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
    for face in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Segoe UI'; do
        wine reg add "$fonts" /v "$face" /d 'DejaVu Sans' /f >/dev/null
    done
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /d 'DejaVu Sans Mono' /f >/dev/null
}

# Presses Download in the window that has just opened, from the keyboard:
# the URL field has the focus, and Download comes six fields later when the
# format is an audio one, which enables the quality.
press_download() {
    xdotool key --delay 30 Tab Tab Tab Tab Tab Tab space
}

# Waits up to SECONDS (60) for a visible window whose name matches, and
# prints its id. A window that closes during a search makes xdotool fail,
# so it searches again rather than giving up.
find_window() {
    window_tries=$((${2:-60} * 5))
    until found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$found" ]; do
        window_tries=$((window_tries - 1))
        [ "$window_tries" -gt 0 ] || return 1
        sleep 0.2
    done
    echo "$found"
}

# Waits up to 30 s for a file to appear.
wait_for_file() {
    file_tries=150
    while [ ! -f "$1" ]; do
        file_tries=$((file_tries - 1))
        [ "$file_tries" -gt 0 ] || return 1
        sleep 0.2
    done
}
