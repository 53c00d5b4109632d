#!/bin/sh
# Starts the built program from a scratch program directory on the X server
# that xvfb-run provides, keeps a screenshot of the screen, and checks that
# the main window came up alone: a failed open of cheats.mdb would add a
# message box with the same title.
#   program_under_xvfb.sh ZENTORRA CHEATS.MDB OUTDIR
set -eu
. "$(dirname "$0")/../support/x11_windows.sh"
fail() { echo "$*" >&2; exit 1; }
program=$1
database=$2
out=$3
if [ ! -f "$database" ]; then
    echo "no sample database at $database" >&2
    exit 77
fi
rm -rf "$out"
mkdir -p "$out/program" "$out/elsewhere"
cp "$program" "$out/program/zentorra"
cp "$database" "$out/program/cheats.mdb"

# Started from another directory: the program finds its database beside
# itself, not in the working directory.
cd "$out/elsewhere"
"$out/program/zentorra" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

expect_main_window_alone "$out/zentorra.png"
