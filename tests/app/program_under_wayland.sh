#!/bin/sh
# Starts the built program, from a scratch program directory, on Qt's Wayland
# platform under a headless Weston, and checks that it starts cleanly: the
# main window's surface is given its title and a buffer, the program still
# runs a moment later, and it writes nothing of its own to standard error
# (only the protocol log asked for with WAYLAND_DEBUG).
#   program_under_wayland.sh ZENTORRA CHEATS.MDB OUTDIR
set -eu
fail() { echo "$*" >&2; exit 1; }
program=$1
database=$2
out=$3
if ! command -v weston >/dev/null; then
    echo "weston is missing (scripts/apt-packages-tests)" >&2
    exit 77
fi
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
if ! ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1; then
    echo "Qt's Wayland platform is missing (package qt6-wayland)" >&2
    exit 77
fi
rm -rf "$out"
mkdir -p "$out/program" "$out/runtime" "$out/home"
chmod 700 "$out/runtime"
cp "$program" "$out/program/zentorra"
cp "$database" "$out/program/cheats.mdb"

export XDG_RUNTIME_DIR="$out/runtime"
socket=zentorra-test
weston --backend=headless-backend.so --socket=$socket --idle-time=0 \
    >"$out/weston.log" 2>&1 &
weston=$!
pid=
trap 'kill $pid $weston 2>/dev/null || true' EXIT
tries=0
until [ -S "$XDG_RUNTIME_DIR/$socket" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] && kill -0 $weston 2>/dev/null ||
        { cat "$out/weston.log" >&2; fail "weston did not start"; }
    sleep 0.1
done

cd "$out/home"
HOME="$out/home" WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
    "$out/program/zentorra" 2>"$out/stderr.log" &
pid=$!
tries=0
until grep -q 'xdg_toplevel@[0-9]*\.set_title("Game Cheats")' "$out/stderr.log"; do
    tries=$((tries + 1))
    [ $tries -le 300 ] && kill -0 $pid 2>/dev/null || fail "the main window did not appear"
    sleep 0.1
done
sleep 2
kill -0 $pid 2>/dev/null || fail "the program ended by itself: $(grep -v '^\[' "$out/stderr.log")"
grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$out/stderr.log" || fail "no surface got a buffer"
# Every line of the protocol log starts with its time in brackets.
own=$(grep -v '^\[ *[0-9.]*\]' "$out/stderr.log" || true)
[ -z "$own" ] || fail "the program wrote to standard error: $own"
