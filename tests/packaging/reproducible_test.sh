#!/usr/bin/env bash
# reproducible_test.sh [SOURCE]: builds the Debian package twice, as the README builds it, from two
# copies of the checkout SOURCE (default: this one) that differ in their path, umask and file
# times, and checks that the two packages are the same bytes and that lintian finds no error, no
# warning and no hardening tag in them. Each copy is a clone of SOURCE (its history dates the
# package) with SOURCE's files as they stand laid over it, uncommitted changes included. Two
# release builds take about half a minute of CPU time; CTest runs it as PackagingReproducible.
# JOBS (default 4) is each build's parallel jobs; KEEP_WORK=1 keeps the copies for a look.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source="${1:-$here/../..}"
jobs="${JOBS:-4}"
for tool in git cmake cpack lintian dpkg-deb cmp; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing"; exit 1; }
done
# The package is dated by the checkout's last commit: a source without its history (an unpacked
# tarball) has no date to give, and is skipped (exit 77) rather than failed.
if ! git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "SKIP: $source is no git checkout with a commit"
    exit 77
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/sorvane-repro-XXXXXX")"
cleanup() {
    [ "${KEEP_WORK:-0}" = 1 ] && { echo "work kept in $work"; return 0; }
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# build CLONE_DIR UMASK: clones, builds the release preset (without the benchmarks, which are not
# packaged) and makes the package; prints the package's path.
build() {
    local dir="$1" mask="$2"
    (
        umask "$mask"
        git clone -q "$source" "$dir" || exit 1
        (cd "$source" && git ls-files -co --exclude-standard -z |
            tar --null -T - --ignore-failed-read -cf -) | (cd "$dir" && tar -xmf -) || exit 1
        cd "$dir" || exit 1
        cmake --preset release -DSORVANE_BENCH=OFF >"$work/$(basename "$dir").log" 2>&1 &&
            cmake --build --preset release -j "$jobs" >>"$work/$(basename "$dir").log" 2>&1 &&
            (cd build/release && env -u SOURCE_DATE_EPOCH cpack -G DEB) \
                >>"$work/$(basename "$dir").log" 2>&1
    ) || {
        echo "FAIL: the build in $dir failed:" >&2
        tail -n 30 "$work/$(basename "$dir").log" >&2
        return 1
    }
    ls "$dir"/build/release/sorvane_*.deb
}

first="$(build "$work/a" 022)" || exit 1
# The second clone lies deeper, under another name, with its files made a second later.
mkdir -p "$work/b/another/place"
sleep 1
second="$(build "$work/b/another/place/sorvane-copy" 002)" || exit 1
echo "built $first"
echo "built $second"

if cmp -s "$first" "$second"; then
    echo "the two packages are the same $(stat -c %s "$first") bytes"
else
    fail "the two packages differ: $(cmp "$first" "$second" | head -n 1)"
    # Where they differ: the archive's members and the files' list with full dates and modes,
    # then each file's content.
    for deb in "$first" "$second"; do
        mkdir -p "$deb.x"
        dpkg-deb -R "$deb" "$deb.x"
        { ar tvO "$deb" 2>/dev/null || ar tv "$deb"; } >"$deb.list"
        dpkg-deb --fsys-tarfile "$deb" | tar --full-time -tvf - >>"$deb.list"
    done
    diff "$first.list" "$second.list" | head -n 20
    diff -r "$first.x" "$second.x" | head -n 20
fi

# lintian on the package: no error or warning, and none of its hardening tags at any level.
tags="$(lintian --tag-display-limit 0 -I "$first" 2>&1 | grep -v 'running with root privileges')"
echo "lintian:"
echo "${tags:-(nothing)}"
echo "$tags" | grep -qE '^[EW]: ' && fail "lintian reports errors or warnings"
echo "$tags" | grep -qE 'hardening-' && fail "lintian finds the program not hardened"

[ "$failures" -eq 0 ] && echo "reproducible package: passed"
[ "$failures" -eq 0 ]
