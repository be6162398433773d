#!/bin/sh
# Builds gpgv.exe for Windows x64 from Debian's own gnupg2 source, with
# Debian's patches, the way its debian/rules builds the win32 gpgv but for
# x86_64, statically against Debian's mingw-w64 builds of libgcrypt,
# libgpg-error and their companions, and installs it, stripped, into
# PREFIX/bin with the licences of what it holds in PREFIX/LICENSES.
#   scripts/build-gpgv-windows.sh PREFIX
# Under a minute on 4 cores.
set -eu
prefix=$(realpath -m "${1:?usage: $0 PREFIX}")
version=2.2.40-1.1+deb12u2
host=x86_64-w64-mingw32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
# The libraries' -dev packages install their copyright files, which go
# with the program as its licences.
mingw_libraries="libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libassuan-mingw-w64-dev
    libksba-mingw-w64-dev libnpth-mingw-w64-dev libz-mingw-w64-dev"
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 $mingw_libraries \
    autoconf automake autopoint libtool gettext make bzip2 xz-utils patch

# The source through apt, the system's lists left alone.
. "$(dirname "$0")/debian-source.sh"
debian_source "$work" --download-only "gnupg2=$version"
tar -C "$work" -xf "$work"/gnupg2_*.orig.tar.bz2
tar -C "$work" -xf "$work"/gnupg2_*.debian.tar.xz
src="$work/gnupg-2.2.40"
grep -v -e '^#' -e '^ *$' "$work/debian/patches/series" | while read -r patch; do
    patch -d "$src" -p1 --quiet < "$work/debian/patches/$patch"
done
# The patches change configure.ac and Makefile.am, as Debian's build,
# which runs autoreconf, expects.
(cd "$src" && autoreconf -f -i >"$work/autoreconf.log" 2>&1) || { cat "$work/autoreconf.log" >&2; exit 1; }

# What debian/rules leaves out of its gpgv builds, and the libraries that
# gpgv needs made before it. libgpg-error's estream calls ioctlsocket,
# which a static link has to find in ws2_32.
mkdir "$work/build"
cd "$work/build"
flags() {
    env CC=$host-gcc-posix LDFLAGS="-Xlinker --no-insert-timestamp -static" CFLAGS="-g -Os" CPPFLAGS= \
        LIBS=-lws2_32 "$@"
}
jobs=${JOBS:-4}
flags "$src/configure" -q \
    --disable-gpgtar --disable-bzip2 --disable-gpgsm --disable-scdaemon --disable-dirmngr \
    --disable-doc --disable-tofu --disable-exec --disable-ldap --disable-gnutls \
    --disable-sqlite --disable-libdns \
    --with-libgpg-error-prefix=/usr/$host --with-libgcrypt-prefix=/usr/$host \
    --with-libassuan-prefix=/usr/$host --with-ksba-prefix=/usr/$host --with-npth-prefix=/usr/$host \
    --enable-gpg2-is-gpg --with-zlib=/usr/$host --prefix=/usr/$host --host=$host
(cd common && flags make -s -j"$jobs" libcommon.a libgpgrl.a libsimple-pwquery.a)
(cd kbx && flags make -s -j"$jobs" libkeybox.a)
(cd regexp && flags make -s -j"$jobs" libregexp.a)
(cd g10 && flags make -s -j"$jobs" gpgv.exe)

# The licences first and the program last, so that a build stopped midway
# leaves no gpgv.exe that looks finished.
mkdir -p "$prefix/bin" "$prefix/LICENSES"
cp "$src/COPYING" "$prefix/LICENSES/gnupg-GPL-3.0.txt"
cp "$work/debian/copyright" "$prefix/LICENSES/gnupg-copyright.txt"
for package in $mingw_libraries; do
    cp "/usr/share/doc/$package/copyright" "$prefix/LICENSES/${package%-mingw-w64-dev}-copyright.txt"
done
# The texts that those copyright files name in /usr/share/common-licenses.
for licence in GPL-2 LGPL-2.1 LGPL-3; do
    cp "/usr/share/common-licenses/$licence" "$prefix/LICENSES/$licence.txt"
done
{
    echo "gpgv.exe is GnuPG 2.2.40's gpgv, from Debian's gnupg2 source package $version"
    echo "with Debian's patches, built for x86_64-w64-mingw32 and linked statically with"
    echo "these Debian packages:"
    echo
    for package in $mingw_libraries; do
        dpkg-query -W -f '  ${Package} ${Version} (source ${source:Package} ${source:Version})\n' "$package"
    done
    echo
    echo "GnuPG is under the GNU GPL, version 3 or later (gnupg-GPL-3.0.txt); libgcrypt,"
    echo "libgpg-error, libassuan, libksba and npth under the GNU LGPL, and zlib under its"
    echo "own licence, as each *-copyright.txt says. The corresponding source is that of"
    echo "these Debian source packages, in Debian's archive (apt-get source NAME=VERSION)."
} > "$prefix/LICENSES/NOTICE.txt"
$host-strip -o "$prefix/bin/gpgv.exe.new" g10/gpgv.exe
mv "$prefix/bin/gpgv.exe.new" "$prefix/bin/gpgv.exe"
echo "build-gpgv-windows: gpgv.exe for Windows is in $prefix/bin"
