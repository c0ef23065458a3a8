#!/usr/bin/env bash
# hardening_test.sh PROGRAM BUILD_TYPE: checks the built program for what lintian's hardening
# checks look for, with readelf: a position-independent executable, a read-only relocation table
# (GNU_RELRO) bound at start (BIND_NOW), the stack protector's __stack_chk_fail and, in an
# optimised build, glibc's checked functions (__*_chk), which a debug build cannot have.
set -u
program="$1"
build_type="$2"
command -v readelf >/dev/null 2>&1 || { echo "FAIL: readelf is missing"; exit 1; }
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

header="$(readelf -hW "$program")" || { echo "FAIL: $program is no ELF file"; exit 1; }
dynamic="$(readelf -dW "$program")"
segments="$(readelf -lW "$program")"
imports="$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')"

echo "$header" | grep -q 'Type: *DYN' || fail "not position-independent: $(echo "$header" | grep 'Type:')"
echo "$dynamic" | grep -q 'FLAGS_1.*PIE' || fail "no PIE flag:"$'\n'"$(echo "$dynamic" | grep FLAGS)"
echo "$segments" | grep -q 'GNU_RELRO' || fail "no GNU_RELRO segment (no -z relro)"
echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' ||
    fail "symbols are bound lazily (no -z now):"$'\n'"$(echo "$dynamic" | grep FLAGS)"
echo "$imports" | grep -qx '__stack_chk_fail' || fail "no stack protector (__stack_chk_fail not imported)"
checked="$(echo "$imports" | grep -E '^__.*_chk$' | sort -u | tr '\n' ' ')"
if [ "$build_type" = "Debug" ]; then
    echo "fortify not checked in a debug build (checked functions imported: ${checked:-none})"
else
    [ -n "$checked" ] || fail "no checked glibc function imported (no -D_FORTIFY_SOURCE)"
fi

[ "$failures" -eq 0 ] && echo "hardening: passed ($program, $build_type; ${checked:-no checked functions})"
[ "$failures" -eq 0 ]
