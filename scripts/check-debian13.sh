#!/bin/sh
# Debian 13 (trixie) as a new user has it: a system made here with
# debootstrap (minbase) from Debian's archive. First the package built on
# Debian 12 is installed there with apt, on the fresh system, so that its
# Depends alone bring what it needs, and started under Xvfb; then it goes
# again, and the README's `make test` runs from a fresh clone of this
# repository's HEAD (what is not committed is not tested).
# The system is a folder under /var/tmp; its mounts and processes live in
# namespaces of their own, so that all of it goes when the script ends,
# however it ends. A minbase tarball kept in ~/.cache/tavilon spares the
# base system's download the next time; without it, it is made anew.
#   scripts/check-debian13.sh PACKAGE.deb
# JOBS and CMAKE_ARGS are passed on to make. Needs root; installs
# debootstrap where it is missing.
set -eu
say() { printf 'check-debian13: %s\n' "$*" >&2; }
fail() {
    say "$*"
    exit 1
}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
# As the Makefile, under taskset too.
jobs=${JOBS:-$(nproc)}

# Inside the namespaces, with the system unpacked at $TAVILON_DEBIAN13.
if [ -n "${TAVILON_DEBIAN13:-}" ]; then
    system=$TAVILON_DEBIAN13
    deb=$1
    # A /proc of this PID namespace's own; /dev and /sys as the host has them.
    mount -t proc proc "$system/proc"
    mount --rbind /sys "$system/sys"
    mount --rbind /dev "$system/dev"
    in_system() {
        chroot "$system" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
    }
    step_started=$(date +%s)
    took() { say "$1 took $(($(date +%s) - step_started)) s"; step_started=$(date +%s); }
    apt_get() { in_system apt-get -y -qq -o Dpkg::Use-Pty=0 "$@"; }

    cat >"$system/etc/apt/sources.list" <<END
deb $mirror trixie main
deb $mirror trixie-updates main
deb ${mirror%/debian}/debian-security trixie-security main
END
    apt_get update || fail "apt-get update failed in the Debian 13 system"
    apt_get dist-upgrade >/dev/null || fail "the Debian 13 system could not be brought up to date"
    took "bringing the system up to date"

    cp "$deb" "$system/tmp/"
    apt_get install "/tmp/$(basename "$deb")" >/dev/null \
        || fail "apt could not install $(basename "$deb") on Debian 13"
    in_system dpkg-query -W -f='${Version}\n' libqt6core6t64 >/dev/null \
        || fail "the package installed without Debian 13's libqt6core6t64"
    apt_get install xvfb xauth xdotool >/dev/null || fail "xvfb, xauth and xdotool did not install"
    # With a home and a runtime folder of its own, it shows its window and
    # ends at the signal.
    cat >"$system/tmp/starts.sh" <<'END'
set -eu
export HOME="$(mktemp -d)" XDG_RUNTIME_DIR="$(mktemp -d)"
tavilon &
app=$!
status=0
timeout 30 xdotool search --sync --onlyvisible --name '^Tavilon - By Kestrum$' >/dev/null || status=1
kill "$app"
wait "$app" || true
exit $status
END
    in_system xvfb-run -a sh /tmp/starts.sh || fail "the installed package showed no window on Debian 13"
    took "installing and starting the package"
    apt_get purge tavilon xvfb xauth xdotool >/dev/null && apt_get autoremove --purge >/dev/null \
        || fail "the package could not be removed again"
    took "removing the package"

    # README: "A machine without make gets it with sudo apt-get install make."
    apt_get install make >/dev/null || fail "make did not install"
    in_system sh -c "cd /root/tavilon && make JOBS=$jobs CMAKE_ARGS='${CMAKE_ARGS:-}' test" \
        || fail "make test failed on Debian 13"
    took "make test"
    exit 0
fi

[ "$(id -u)" = 0 ] || fail "needs root, for debootstrap, chroot and the mounts"
[ -f "${1:-}" ] || fail "no package given: scripts/check-debian13.sh build/tavilon_VERSION_amd64.deb"
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v debootstrap >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y -qq debootstrap >/dev/null || fail "debootstrap is missing and did not install"
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tavilon
tarball=$cache/debootstrap-trixie-minbase.tgz
work=$(mktemp -d /var/tmp/tavilon-debian13.XXXXXX)
inside=
cleanup() {
    # unshare leaves SIGTERM to its child; killed, it kills that child, the
    # first of the PID namespace, and with it everything inside.
    if [ -n "$inside" ]; then
        kill -KILL "$inside" 2>/dev/null || true
        wait "$inside" 2>/dev/null || true
    fi
    # The mounts were the namespace's alone, and went with it.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'say "interrupted"; exit 1' INT TERM HUP
started=$(date +%s)

# The tool's own lines go to a log, shown when it fails.
debootstrap_logged() {
    debootstrap "$@" >"$work/debootstrap.log" 2>&1 || {
        tail -n 20 "$work/debootstrap.log" >&2
        fail "debootstrap $* failed"
    }
}
if [ ! -f "$tarball" ]; then
    mkdir -p "$cache"
    debootstrap_logged --variant=minbase --make-tarball="$tarball.$$" trixie "$work/download" "$mirror"
    mv "$tarball.$$" "$tarball"
fi
debootstrap_logged --variant=minbase --unpack-tarball="$tarball" trixie "$work/system" "$mirror"
cp /etc/resolv.conf "$work/system/etc/resolv.conf"
say "making the Debian 13 system took $(($(date +%s) - started)) s"

git clone -q --no-checkout "$here" "$work/system/root/tavilon" || fail "the fresh clone failed"
git -C "$work/system/root/tavilon" checkout -q --detach "$(git -C "$here" rev-parse HEAD)" \
    || fail "the fresh clone has no $(git -C "$here" rev-parse HEAD)"

# A mount namespace whose mounts no one else sees, and a PID namespace whose
# processes all end with its first.
TAVILON_DEBIAN13="$work/system" JOBS=$jobs unshare --mount --propagation private --pid --fork --kill-child \
    "$here/scripts/check-debian13.sh" "$deb" &
inside=$!
status=0
wait "$inside" || status=$?
inside=
[ "$status" = 0 ] || fail "Debian 13 failed (exit status $status) after $(($(date +%s) - started)) s"
say "Debian 13 passed in $(($(date +%s) - started)) s"
