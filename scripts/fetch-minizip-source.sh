#!/bin/sh
# Puts minizip's source (zlib's contrib/minizip, as Debian's own minizip
# source package has it, Debian's patches applied) into FOLDER: the unzip
# that Linux gets from libminizip-dev, for the Windows fetch.
#   scripts/fetch-minizip-source.sh FOLDER
set -eu
folder=$(realpath -m "${1:?usage: $0 FOLDER}")
version=1.1-8+deb12u1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq dpkg-dev

# The source through apt, the system's lists left alone.
. "$(dirname "$0")/debian-source.sh"
debian_source "$work" -qq "minizip=$version"
source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'minizip-*')
mkdir -p "$folder"
cp "$source"/*.c "$source"/*.h "$folder/"
cp "$source"/debian/copyright "$folder/copyright"
echo "fetch-minizip-source: minizip's source is in $folder"
