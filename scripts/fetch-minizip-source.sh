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

# The system's own archives as source entries, in a list of our own, so
# that the system's lists and settings are left alone.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d"
for list in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$list" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$list" > "$work/apt/sources.list.d/${list##*/}"
    fi
done
touch "$work/apt/sources.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/apt/sources.list"
fi
apt="-o Dir::Etc::SourceList=$work/apt/sources.list -o Dir::Etc::SourceParts=$work/apt/sources.list.d
     -o Dir::State::Lists=$work/apt/lists -o Dir::Cache=$work/apt/cache"
# shellcheck disable=SC2086
apt-get $apt update -qq
# shellcheck disable=SC2086
(cd "$work" && apt-get $apt source -qq "minizip=$version")
source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'minizip-*')
mkdir -p "$folder"
cp "$source"/*.c "$source"/*.h "$folder/"
cp "$source"/debian/copyright "$folder/copyright"
echo "fetch-minizip-source: minizip's source is in $folder"
