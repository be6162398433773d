#!/bin/sh
# Makes the two Windows downloads from a Windows build: a portable zip and
# an NSIS installer, both of the folder that `cmake --install` gives, with
# the DLLs stripped.
#   scripts/package-windows.sh BUILD_DIR
set -eu
build=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

folder="Tavilon-$version"
stage="$work/stage/$folder"
cmake --install "$build" --prefix "$stage" >/dev/null
find "$stage" -name '*.dll' -o -name '*.exe' | while read -r binary; do
    x86_64-w64-mingw32-strip --strip-unneeded "$binary"
done

zip="$build/Tavilon-$version-windows-x64.zip"
rm -f "$zip"
(cd "$work/stage" && zip -q -r -X "$zip" "$folder")

cp "$here/data/icons/com.kestrum.Tavilon.ico" "$work/stage/tavilon.ico"
setup="$build/Tavilon-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
    "$here/data/windows/tavilon.nsi"
echo "package-windows: $(basename "$zip") and $(basename "$setup")"
