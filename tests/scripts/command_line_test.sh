#!/usr/bin/env bash
# The program's own command-line options, on the real executable: a count of MPE member channels
# that is no number from 1 to 15, or a timing that is neither steady nor soonest, ends the program
# with exit code 2 and a message on standard error before any display is opened, a good one lets
# --version and --help answer as they do alone, and the help lists the options. No display is
# offered, so a run that got past the options would fail instead of hanging in the start menu.
set -u
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

# Runs the program with the arguments and no display; sets code, out and err.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
        timeout 10 "$program" "$@" >"$work/out" 2>"$work/err"
    code=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

check() {
    local name="$1" expected_code="$2" expected_out="$3" expected_err="$4"
    shift 4
    run "$@"
    local bad=""
    [ "$code" -eq "$expected_code" ] || bad="exit code $code, not $expected_code"
    case "$out" in *"$expected_out"*) ;; *) bad="$bad; standard output lacks '$expected_out'" ;; esac
    case "$err" in *"$expected_err"*) ;; *) bad="$bad; standard error lacks '$expected_err'" ;; esac
    if [ -n "$bad" ]; then
        echo "FAIL [$name]: $bad"
        echo "  stdout: $out"
        echo "  stderr: $err"
        failures=$((failures + 1))
    else
        passed=$((passed + 1))
    fi
}

refusal="the number of MPE member channels must be 1 to 15"
check "no member channel" 2 "" "Sorvane: --mpe=0: $refusal" --mpe=0
check "no room for the manager" 2 "" "Sorvane: --mpe=16: $refusal" --mpe=16
check "no count after the sign" 2 "" "Sorvane: --mpe=: $refusal" --mpe=
check "a word for a count" 2 "" "Sorvane: --mpe=two: $refusal" --mpe=two
check "the help's pointer" 2 "" "Try 'sorvane --help'." --mpe=99
check "a bad count after a layout" 2 "" "$refusal" /tmp/a.plt -mpe=-1
check "a good count and --version" 0 "Sorvane " "" --mpe=15 --version
check "--mpe alone and --version" 0 "Sorvane " "" --mpe --version
check "the help lists the option" 0 "--mpe" "" --help
# --help and --version answer before anything else is read, as they always did.
check "--version before a bad count" 0 "Sorvane " "" --version --mpe=0

# --lang chooses the interface language: ja or en, anything else refused before a display.
language="the language must be ja (Japanese) or en (English)"
check "an unknown language" 2 "" "Sorvane: --lang=de: $language" --lang=de
check "no language" 2 "" "Sorvane: --lang: $language" --lang
check "an empty language" 2 "" "Sorvane: --lang=: $language" --lang=
check "a locale for a language" 2 "" "Sorvane: --lang=en_US: $language" --lang=en_US
check "the help's pointer after --lang" 2 "" "Try 'sorvane --help'." --lang=xx
check "a good language and --version" 0 "Sorvane " "" --lang=en --version
check "a good language and a bad count" 2 "" "$refusal" --lang=ja --mpe=0
check "the help lists --lang" 0 "--lang <ja|en>" "" --help

# The timing of JACK ports: one of two words, refused otherwise before any display is opened.
timing="the timing must be steady or soonest"
check "an unknown timing" 2 "" "Sorvane: --timing=fast: $timing" --timing=fast
check "no word after the sign" 2 "" "Sorvane: --timing=: $timing" --timing=
check "no word at all" 2 "" "Sorvane: --timing: $timing" --timing
check "a word in capitals" 2 "" "Sorvane: --timing=STEADY: $timing" --timing=STEADY
check "the timing's help pointer" 2 "" "Try 'sorvane --help'." -timing=late
check "a bad timing after a good one" 2 "" "Sorvane: --timing=x: $timing" --timing=soonest \
    --timing=x
check "steady and --version" 0 "Sorvane " "" --timing=steady --version
check "soonest and --version" 0 "Sorvane " "" --timing=soonest --mpe=4 --version
check "the help lists the timing" 0 "--timing=soonest" "" --help

echo "command line: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
