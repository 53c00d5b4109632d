#!/bin/sh
# The packaged program where its directory cannot be written, as under /usr
# for a user: a comment typed in it is saved to the user's own copy of the
# database under $XDG_DATA_HOME, which is made at the first start, and shows
# again after a restart; the installed database stays as it was. A newer
# package's database, put in the installed one's place, is merged into the
# copy at the next start: its new game comes in, the comment stays, the copy
# as it was is kept beside, and the new database becomes the base. Runs as
# root in a mount namespace of its own (in_own_mount_namespace.sh), where the
# unpacked package's data directory is mounted read-only, on the X server
# that xvfb-run provides.
#   own_database.sh ROOT OUTDIR
set -eu
. "$(dirname "$0")/../support/x11_windows.sh"
fail() { echo "$*" >&2; exit 1; }
root=$1
out=$2
[ -x "$root/usr/bin/zentorra" ] || fail "no unpacked package at $root"
for tool in xdotool xclip; do
    command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 77; }
done
rm -rf "$out"
mkdir -p "$out/home" "$out/data"
data_dir="$root/usr/share/zentorra"
mount --bind "$data_dir" "$data_dir"
mount -o remount,bind,ro "$data_dir"
if touch "$data_dir/probe" 2>/dev/null; then fail "the data directory is still writable"; fi
installed_before=$(md5sum <"$data_dir/cheats.mdb")

export HOME="$out/home" XDG_DATA_HOME="$out/data"
copy="$XDG_DATA_HOME/zentorra/cheats.mdb"
comment="Typed where the install cannot be written"

start() {
    "$root/usr/bin/zentorra" &
    pid=$!
    expect_main_window_alone "$out/$1.png"
    window=$(xdotool search --name '^Game Cheats$' | head -1)
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    # The comment box is last in the tab order, one Shift+Tab from the search
    # box; reached by the keyboard, a box selects all it holds.
    xdotool key --clearmodifiers shift+Tab
    sleep 0.5
}
trap 'kill $pid 2>/dev/null || true' EXIT

start first
[ -f "$copy" ] || fail "no copy of the database at $copy"
xdotool type --delay 20 "$comment"
sleep 0.5
# File > Exit writes what was typed.
xdotool key --clearmodifiers ctrl+x
tries=0
while kill -0 $pid 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || fail "the program did not end on Ctrl+X"
    sleep 0.1
done
"$root/usr/bin/cheatsdb" export "$copy" | grep -q "\"$comment\"" ||
    fail "the comment is not in the user's copy"
[ "$(md5sum <"$data_dir/cheats.mdb")" = "$installed_before" ] ||
    fail "the installed database changed"

start again
# What the box shows, all of it selected, through the clipboard.
xdotool key --clearmodifiers ctrl+c
sleep 0.5
shown=$(xclip -o -selection clipboard)
[ "$shown" = "$comment" ] || fail "after a restart the comment box shows '$shown'"

# A newer package: the installed database replaced by one with a game more
# and a cheat corrected in the game whose comment the user wrote, as dpkg
# replaces it (another file, written at another time).
kill $pid
wait $pid 2>/dev/null || true
"$root/usr/bin/cheatsdb" export "$data_dir/cheats.mdb" >"$out/newer.csv"
printf '"Brought By The Upgrade","idclip",,,,,,,,"No clipping",,,,,,,,\n' >>"$out/newer.csv"
sed -i '0,/^"Age of Empires","pepperoni pizza"/s//"Age of Empires","pepperoni pizza (corrected)"/' \
    "$out/newer.csv"
grep -q '^"Age of Empires","pepperoni pizza (corrected)"' "$out/newer.csv" ||
    fail "the newer database's correction was not made"
"$root/usr/bin/cheatsdb" build "$out/newer.csv" "$out/newer.mdb" >/dev/null
mount --bind "$out/newer.mdb" "$data_dir/cheats.mdb"
before_merge=$(md5sum <"$copy")

start merged
wait_for_window "Databases Merged"
kill $pid
wait $pid 2>/dev/null || true
"$root/usr/bin/cheatsdb" export "$copy" >"$out/merged.csv"
grep -q '"Brought By The Upgrade"' "$out/merged.csv" || fail "the newer game is not in the copy"
grep -q "\"$comment\"" "$out/merged.csv" || fail "the merge lost the comment"
grep '^"Age of Empires","pepperoni pizza (corrected)"' "$out/merged.csv" | grep -q "\"$comment\"" ||
    fail "the maker's correction and the user's comment are not both in the game"
[ "$(md5sum <"$copy.before-merge")" = "$before_merge" ] ||
    fail "the copy as it was before the merge is not kept beside it"
cmp -s "$copy.base" "$out/newer.mdb" || fail "the newer database is not the copy's base"
