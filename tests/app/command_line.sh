#!/bin/sh
# Both programs answer --help and --version on standard output with success,
# and refuse a wrong command with the usage on standard error and status 2.
# None of it needs a display: the program answers, and refuses what is
# neither its own nor one of Qt's options, before it asks for one (X11 is
# asked for here, with none to be had).
#   command_line.sh ZENTORRA CHEATSDB VERSION OUTDIR
set -eu
zentorra=$1
cheatsdb=$2
version=$3
out=$4
rm -rf "$out"
mkdir -p "$out"
failures=0

# expect STATUS STREAM PATTERN PROGRAM ARGUMENTS...: the program exits with
# STATUS, its STREAM (out or err) has a line matching PATTERN and the other
# stream is empty.
expect() {
    status=$1 stream=$2 pattern=$3
    shift 3
    got=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" >"$out/out" 2>"$out/err" </dev/null || got=$?
    other=err
    [ "$stream" = err ] && other=out
    if [ "$got" -ne "$status" ] || ! grep -q -- "$pattern" "$out/$stream" || [ -s "$out/$other" ]; then
        echo "FAIL: $*: status $got (wanted $status), $stream wanted to match '$pattern'" >&2
        sed 's/^/  out: /' "$out/out" >&2
        sed 's/^/  err: /' "$out/err" >&2
        failures=$((failures + 1))
    fi
}

for program in "$zentorra" "$cheatsdb"; do
    name=$(basename "$program")
    expect 0 out "^usage: $name" "$program" --help
    expect 0 out "^usage: $name" "$program" -h
    expect 0 out "^$name $version\$" "$program" --version
    expect 2 err "^usage: $name" "$program" --no-such-option
done
expect 2 err "^usage: cheatsdb" "$cheatsdb"
expect 2 err "unknown argument 'games.mdb'" "$zentorra" games.mdb
expect 2 err "unknown argument '--stlye=fusion'" "$zentorra" -style fusion --stlye=fusion
for command in export tables build check set insert delete; do
    expect 0 out "^usage: cheatsdb $command " "$cheatsdb" $command --help
    expect 2 err "^usage: cheatsdb $command " "$cheatsdb" $command
done
expect 2 err "unknown command 'frobnicate'" "$cheatsdb" frobnicate
[ "$failures" -eq 0 ]
