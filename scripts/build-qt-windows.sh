#!/bin/sh
# Builds Qt 6.4.2 (qtbase) for Windows x64 from Debian's own qt6-base source,
# with Debian's mingw-w64 toolchain, and installs it into PREFIX. Debian's
# four security patches are applied, none of its other patches.
#   scripts/build-qt-windows.sh PREFIX
# About 6 minutes on 15 cores, most of an hour on 2.
set -eu
prefix=$(realpath -m "${1:?usage: $0 PREFIX}")
here=$(cd "$(dirname "$0")/.." && pwd)
version=6.4.2+dfsg-10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    g++-mingw-w64-x86-64-posix mingw-w64-tools ninja-build cmake qt6-base-dev dpkg-dev xz-utils

# The source through apt, the system's lists left alone.
. "$(dirname "$0")/debian-source.sh"
debian_source "$work" --download-only "qt6-base=$version"
tar -C "$work" -xf "$work"/qt6-base_*.orig.tar.xz
tar -C "$work" -xf "$work"/qt6-base_*.debian.tar.xz
src="$work/qtbase-everywhere-src-6.4.2"
for patch in cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff cve-2023-24607.patch; do
    patch -d "$src" -p1 --quiet < "$work/debian/patches/$patch"
done

# Dynamic GL on its own breaks the windows plugin, hence INPUT_opengl=no;
# the +dfsg source lacks the wintab header that tablet events include.
# The network, for the fetch program, uses Windows' own TLS (Schannel) and
# certificate store, so no OpenSSL goes with it.
cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_network=ON -DFEATURE_schannel=ON -DFEATURE_openssl=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF
cmake --build "$work/build" --parallel "${JOBS:-$(nproc)}"
cmake --install "$work/build"
mkdir -p "$prefix/LICENSES"
cp "$src"/LICENSES/* "$prefix/LICENSES/"
echo "build-qt-windows: Qt for Windows is in $prefix"
