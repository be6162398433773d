#!/bin/sh
# Run by ctest after every other test: fails while a process started from
# the build tree still runs, naming each by its command line. A process
# counts when its program lies in the tree, as the tests' own and their
# stand-ins do, or when it works in the folder that ctest runs the tests
# in, as whatever they start does unless told otherwise. Whatever started
# this check (ctest, make, a shell) is not counted. Processes on their way
# out get a few seconds to end.
#   tests/no-process-left.sh BUILD_DIR TESTS_WORKING_DIR
set -eu
tree=$(realpath "$1")
tests=$(realpath "$2")
cd /

ancestors=" $$ "
pid=$$
while [ "$pid" -gt 1 ]; do
    pid=$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null) || break
    [ -n "$pid" ] || break
    ancestors="$ancestors$pid "
done

# One look at every process's program and folder, then the command line
# of each that counts. One that ended meanwhile, or a zombie, has none.
left_running() {
    find /proc -mindepth 2 -maxdepth 2 \( -name exe -o -name cwd \) -printf '%h %f %l\n' 2>/dev/null \
        | awk -v tree="$tree" -v tests="$tests" '
            function within(path, folder) { return path == folder || index(path, folder "/") == 1 }
            {
                pid = substr($1, 7)
                target = substr($0, length($1) + length($2) + 3)
                sub(/ \(deleted\)$/, "", target)
                if (pid ~ /^[0-9]+$/ && within(target, $2 == "exe" ? tree : tests))
                    print pid
            }' | sort -un | while read -r pid; do
        case $ancestors in *" $pid "*) continue ;; esac
        command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
        if [ -n "$command" ]; then
            printf '%s: %s(in %s)\n' "$pid" "$command" "$(readlink "/proc/$pid/cwd" 2>/dev/null)"
        fi
    done
}

deadline=$(($(date +%s) + 5))
left=$(left_running)
while [ -n "$left" ]; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
        printf 'Still running from %s after the tests:\n%s\n' "$tree" "$left" >&2
        exit 1
    fi
    sleep 0.1
    left=$(left_running)
done
