#!/bin/sh
# Builds the Debian package, unpacks it into a fresh folder, checks what it
# declares and holds, and starts the unpacked program under Xvfb.
#   scripts/check-package.sh [build folder]
set -eu
build=$(realpath "${1:-build}")
work=$(mktemp -d)
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tavilon_*_amd64.deb | head -n 1)
[ -f "$deb" ] || fail "no package was made"

depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libqt6network6 qt6-qpa-plugins yt-dlp gpgv libminizip1; do
    echo "$depends" | grep -q "$need" || fail "Depends lacks $need: $depends"
done
dpkg-deb -f "$deb" Recommends | grep -q ffmpeg || fail "ffmpeg is not recommended"
lintian --fail-on error "$deb" || fail "lintian reports errors"

dpkg -x "$deb" "$work/root"
for file in usr/bin/tavilon \
            usr/libexec/tavilon/tavilon-guard \
            usr/libexec/tavilon/tavilon-fetch \
            usr/share/applications/com.kestrum.Tavilon.desktop \
            usr/share/metainfo/com.kestrum.Tavilon.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/com.kestrum.Tavilon.svg \
            usr/share/icons/hicolor/48x48/apps/com.kestrum.Tavilon.png \
            usr/share/icons/hicolor/256x256/apps/com.kestrum.Tavilon.png \
            usr/share/doc/tavilon/copyright \
            usr/share/doc/tavilon/changelog.gz \
            usr/share/doc/tavilon/README.md.gz \
            usr/share/man/man1/tavilon.1.gz; do
    [ -f "$work/root/$file" ] || fail "the package lacks /$file"
done
# The hints send a package's users to its README, by the path the manual names.
doc=$work/root/usr/share/doc/tavilon
zcat "$work/root/usr/share/man/man1/tavilon.1.gz" | grep -qF /usr/share/doc/tavilon/README.md.gz \
    || fail "the manual page does not name /usr/share/doc/tavilon/README.md.gz"
zcat "$doc/README.md.gz" | grep -qx '### A current yt-dlp on Linux' \
    || fail "the README lacks the section \"A current yt-dlp on Linux\" that the update hint names"
# The package's README is the user's: the developer's matter stays in docs/.
for section in Benchmarks 'Building for Windows' 'Signing a release'; do
    ! zcat "$doc/README.md.gz" | grep -qxE "#+ $section" \
        || fail "the package's README holds the developers' section \"$section\""
done
zcat "$doc/README.md.gz" | grep -qF '**Cancelled**' \
    || fail "the package's README does not list the status Cancelled"
desktop-file-validate "$work/root/usr/share/applications/com.kestrum.Tavilon.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.kestrum.Tavilon.metainfo.xml" >/dev/null

mkdir -p "$work/home" && mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
xvfb-run -a sh -eu -c '
    "$0" &
    app=$!
    if timeout 20 xdotool search --sync --onlyvisible --name "^Tavilon - By Kestrum$" >/dev/null; then
        status=0
    else
        status=1
    fi
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    exit $status
' "$work/root/usr/bin/tavilon" || fail "the unpacked program showed no window"
echo "check-package: $(basename "$deb") installs and starts"
