# Sourced by the scripts that run the Windows downloads under Wine, with
# the build folder as $1: they run on an Xvfb display of their own, in a
# fresh Wine prefix inside a work folder that goes when they end. Sets
# build, version and work.
if [ -z "${TAVILON_ON_XVFB:-}" ]; then
    TAVILON_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
build=$(realpath "$1")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
