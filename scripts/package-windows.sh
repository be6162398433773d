#!/bin/sh
# Makes the two Windows downloads from a Windows build: a portable zip and
# an NSIS installer, both of the folder that `cmake --install` gives, with
# Tavilon's own binaries stripped, and with the tools of TOOLS_DIR, if
# given, in its tools folder.
#   scripts/package-windows.sh BUILD_DIR [TOOLS_DIR [OUT_DIR]]
# TOOLS_DIR holds the tools (*.exe) and, in LICENSES/, each one's licence
# in a file whose name starts with the tool's (yt-dlp.txt for yt-dlp.exe).
# The downloads go to OUT_DIR, else to BUILD_DIR.
# With SIGN_PFX and SIGN_PASSWORD_FILE (see sign-windows.sh) it signs
# tavilon.exe, the uninstaller and the installer, never the bundled tools;
# what cannot be signed stops it with no package made.
set -eu
export LC_ALL=C
build=$(realpath "$1")
tools=${2:+$(realpath "$2")}
out=$(realpath "${3:-$1}")
here=$(cd "$(dirname "$0")/.." && pwd)
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
copyright=$(cache_value TAVILON_COPYRIGHT)
fail() { echo "package-windows: $*" >&2; exit 1; }
zip="$out/Tavilon-$version-windows-x64.zip"
setup="$out/Tavilon-$version-setup.exe"
# A failed run leaves neither, rather than a pair of which one is stale.
rm -f "$zip" "$setup"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
sign=
if [ -n "${SIGN_PFX:-}${SIGN_PASSWORD_FILE:-}" ]; then
    [ -n "${SIGN_PFX:-}" ] || fail "SIGN_PASSWORD_FILE is given without SIGN_PFX, the certificate it opens"
    [ -n "${SIGN_PASSWORD_FILE:-}" ] || fail "SIGN_PFX is given without SIGN_PASSWORD_FILE, the file that holds its password"
    # makensis signs the uninstaller from the script's folder.
    SIGN_PFX=$(realpath -m "$SIGN_PFX")
    SIGN_PASSWORD_FILE=$(realpath -m "$SIGN_PASSWORD_FILE")
    export SIGN_PFX SIGN_PASSWORD_FILE
    sign="$here/scripts/sign-windows.sh"
fi

folder="Tavilon-$version"
stage="$work/stage/$folder"
cmake --install "$build" --prefix "$stage" >/dev/null
find "$stage" -name '*.dll' -o -name '*.exe' | while read -r binary; do
    x86_64-w64-mingw32-strip --strip-unneeded "$binary"
done
# Both downloads hold this one signed copy.
[ -z "$sign" ] || "$sign" "$stage/tavilon.exe"

# The bundled tools, as they came: stripping would break a yt-dlp.exe,
# which carries its Python program after the executable.
if [ -n "$tools" ]; then
    set -- "$tools"/*.exe
    [ -f "$1" ] || fail "no *.exe in $tools"
    mkdir -p "$stage/LICENSES/tools"
    {
        cat <<'END'
Tavilon runs tools\yt-dlp.exe and puts this folder first on its PATH, so
yt-dlp finds ffmpeg.exe and the other tools here before any others. Their
licences are in ..\LICENSES\tools.

yt-dlp updates itself: run tools\yt-dlp.exe -U. An upgrade of Tavilon keeps
a tool that is newer than the one it brings, and never replaces one that
Tavilon fetched (those are listed in fetched.txt).

END
        printf 'Bundled with Tavilon %s:\n\n' "$version"
        printf '%-16s %12s  %s\n' File Bytes SHA-256
    } > "$stage/tools/README.txt"
    for tool in "$@"; do
        name=$(basename "$tool" .exe)
        licence=$(find "$tools/LICENSES" -maxdepth 1 -type f \
            \( -name "$name.*" -o -name "$name-*" -o -name "${name}_*" \) 2>/dev/null | head -n 1)
        [ -n "$licence" ] || fail "$name.exe has no licence: put it in $tools/LICENSES/, in a file whose name starts with $name"
        # Keeping the tool's own time lets an upgrade tell it from one the
        # user has updated since.
        cp -p "$tool" "$stage/tools/"
        printf '%-16s %12s  %s\n' "$name.exe" "$(stat -c %s "$tool")" \
            "$(sha256sum "$tool" | cut -d ' ' -f 1)" >> "$stage/tools/README.txt"
    done
    cp -pR "$tools"/LICENSES/. "$stage/LICENSES/tools/"
fi

# Both are made here and moved out only once all of them is signed. The
# zip's copy is portable: the marker beside tavilon.exe makes it keep its
# settings in Tavilon.ini there. The installed copy has none.
mkdir -p "$work/out"
cat > "$stage/portable.txt" <<'END'
This file makes Tavilon keep its settings in Tavilon.ini, in this folder,
instead of the registry. Delete it, and Tavilon keeps them in the registry.
END
(cd "$work/stage" && zip -q -r -X "$work/out/$(basename "$zip")" "$folder")
rm "$stage/portable.txt"

# Every file the installer writes, for it and for its uninstaller, with the
# tools written only over older copies that the fetch did not put there:
# yt-dlp -U rewrites its file in place, the fetch keeps its own current,
# and an upgrade must not undo either. The install keeps the list of
# them, by which a later version knows what this one put there.
nsis_path() { printf '%s' "$1" | sed 's|/|\\|g; s|\$|$$|g'; }
files="$work/files.nsh"
line() { printf '%s\n' "$*"; }
staged_files() { find . -type f | sed 's|^\./||' | sort; }
(
    cd "$stage"
    [ -z "$tools" ] || line '!define BUNDLES_TOOLS'
    line '!macro INSTALL_FILES'
    staged_files | while read -r file; do
        dir=$(dirname "$file")
        if [ "$dir" != "${last_dir:-}" ]; then
            if [ "$dir" = . ]; then
                line '    SetOutPath "$INSTDIR"'
            else
                line "    SetOutPath \"\$INSTDIR\\$(nsis_path "$dir")\""
            fi
            last_dir=$dir
        fi
        case $file in
        tools/*.exe)
            line "    Push \"$(nsis_path "$file")\""
            line '    Call IsFetched'
            line '    ${If} $R9 != 1'
            line '    SetOverwrite ifnewer'
            ;;
        esac
        line "    File \"\${STAGE}\\$(nsis_path "$file")\""
        case $file in
        tools/*.exe)
            line '    SetOverwrite on'
            line '    ${EndIf}'
            ;;
        esac
    done
    line '!macroend'
    line '!macro DELETE_FILES'
    staged_files | while read -r file; do
        line "    Delete \"\$INSTDIR\\$(nsis_path "$file")\""
    done
    line '!macroend'
    line '!macro WRITE_FILE_LIST HANDLE'
    staged_files | while read -r file; do
        line "    FileWriteUTF16LE \${HANDLE} \"$(nsis_path "$file")\$\\r\$\\n\""
    done
    line '!macroend'
    line '!macro JUMP_IF_SHIPPED FILE LABEL'
    staged_files | while read -r file; do
        line "    StrCmp \${FILE} \"$(nsis_path "$file")\" \${LABEL}"
    done
    line '!macroend'
    line '!macro REMOVE_FOLDERS'
    find . -mindepth 1 -type d | sed 's|^\./||' | sort -r | while read -r dir; do
        line "    RMDir \"\$INSTDIR\\$(nsis_path "$dir")\""
    done
    line '!macroend'
) > "$files"
size_kb=$(find "$stage" -type f -printf '%s\n' | awk '{ total += $1 } END { print int((total + 1023) / 1024) }')

cp "$here/data/icons/com.kestrum.Tavilon.ico" "$work/stage/tavilon.ico"
# The side picture of the welcome and finish pages, with the icon and the
# name, at the size MUI2 draws it at 100 %, and drawn anew, not stretched,
# for 125, 150 and 200 %.
convert -version 2>/dev/null | grep -q ImageMagick \
    || fail "the installer's side picture needs ImageMagick's convert (apt-get install imagemagick)"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -f "$font" ] || fail "the installer's side picture needs $font (apt-get install fonts-dejavu-core)"
for percent in 100 125 150 200; do
    scaled() { echo $(($1 * percent / 100)); }
    convert -size "$(scaled 164)x$(scaled 314)" gradient:'#1d4fa8-#0e2a5c' \
        \( "$here/data/icons/com.kestrum.Tavilon-256.png" -resize "$(scaled 112)x" \) \
        -gravity north -geometry "+0+$(scaled 60)" -composite \
        -font "$font" -pointsize "$(scaled 22)" -fill white -annotate "+0+$(scaled 188)" Tavilon \
        -type TrueColor "BMP3:$work/stage/side-$percent.bmp"
done
makensis -V2 -DVERSION="$version" -DCOPYRIGHT="$copyright" -DSTAGE="$stage" \
    -DFILES="$files" -DSIZE_KB="$size_kb" ${sign:+-DSIGN="$sign"} \
    -DOUTFILE="$work/out/$(basename "$setup")" "$here/data/windows/tavilon.nsi"
[ -z "$sign" ] || "$sign" "$work/out/$(basename "$setup")"
mkdir -p "$out"
mv "$work/out/$(basename "$zip")" "$work/out/$(basename "$setup")" "$out/"
echo "package-windows: $(basename "$zip") and $(basename "$setup")${tools:+, with the tools of $tools}${sign:+, signed with $SIGN_PFX}"
[ -n "$sign" ] || echo "package-windows: not signed (SIGN_PFX=FILE with SIGN_PASSWORD_FILE=FILE signs it)"
# Such a package downloads nothing until its user finds a yt-dlp.exe.
[ -n "$tools" ] || echo "package-windows: no tools bundled (WINDOWS_TOOLS=DIR bundles them): not for release" >&2
