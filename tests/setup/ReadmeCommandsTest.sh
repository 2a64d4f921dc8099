#!/bin/bash
# Runs the README's two set-up commands, in order, against stand-ins for apt-get, sudo, cmake,
# xvfb-run and ctest that only record their arguments, to check that the commands compose: the
# first one works as root without sudo and as a user with it, the second one switches the tests
# on whatever the first configured and makes ctest fail when it finds no test, and .ci/run runs
# the second one unchanged.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The commands are the one-line sh blocks under the set-up heading, in order.
mapfile -t commands < <(awk '/^## /{on = /^## Set up/} on && /^ *```sh/{getline; sub(/^ +/, ""); print}' "$root/README.md")
[ "${#commands[@]}" -eq 2 ] || fail "expected two set-up commands in README.md, found ${#commands[@]}"
grep -qxF "${commands[1]}" "$root/.ci/run" || fail ".ci/run does not run the README's test command unchanged"

# A PATH holding only the stand-ins and the few real tools the commands use. sudo and xvfb-run
# run what follows their options, as the real ones do.
make_path() {
    local dir="$work/$1" uid="$2" with_sudo="$3"
    mkdir -p "$dir"
    for tool in cat env nproc; do ln -s "$(command -v "$tool")" "$dir/$tool"; done
    printf '#!/bin/bash\necho %s\n' "$uid" > "$dir/id"
    for tool in apt-get cmake ctest xvfb-run sudo; do
        [ "$tool" != sudo ] || [ "$with_sudo" = yes ] || continue
        cat > "$dir/$tool" <<STUB
#!/bin/bash
echo "$tool \$*" >> "$work/calls"
case "$tool" in sudo|xvfb-run)
    while [ \$# -gt 0 ] && [[ "\$1" == -* ]]; do shift; done
    exec "\$@";;
esac
STUB
    done
    chmod +x "$dir"/*
    echo "$dir"
}

run() {
    rm -f "$work/calls"
    (cd "$root" && PATH="$1" "$BASH" -c "$2") > /dev/null || fail "command failed with PATH $1: $2"
    cat "$work/calls"
}

as_root=$(make_path root 0 no)
as_user=$(make_path user 1000 yes)

calls=$(run "$as_root" "${commands[0]}")
grep -q '^apt-get install' <<<"$calls" || fail "command 1 as root (no sudo) installed nothing: $calls"

calls=$(run "$as_user" "${commands[0]}")
grep -q '^sudo .*apt-get install' <<<"$calls" || fail "command 1 as a user did not install through sudo: $calls"

calls=$(run "$as_user" "${commands[1]}")
configure=$(grep '^cmake -S' <<<"$calls") || fail "command 2 does not configure: $calls"
grep -q -- '-DORNVESK_BUILD_TESTS=ON' <<<"$configure" || fail "command 2 leaves the tests as configured before: $configure"
grep -q -- '-DORNVESK_BUILD_BENCHMARKS=ON' <<<"$configure" || fail "command 2 leaves the benchmarks as configured before: $configure"
grep -q '^ctest .*--no-tests=error' <<<"$calls" || fail "command 2 passes when ctest finds no test: $calls"

echo "README set-up commands compose"
