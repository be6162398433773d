# Sourced by the scripts that build from Debian's own source packages.
#   debian_source WORK [apt-get source options] PACKAGE=VERSION
# downloads that source into WORK through apt, with the system's own
# archives as source entries in a list of WORK's own, so that the system's
# lists and settings are left alone.
debian_source() {
    work=$1
    shift
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
        "$work/apt/sources.list.d"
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
    (cd "$work" && apt-get $apt source "$@")
}
