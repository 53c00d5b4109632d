#!/bin/sh
# Installs the build into a scratch prefix, validates the desktop entry and
# the AppStream metadata, checks the icons, the manual pages and the program
# directory, then starts the program from
# its launcher on the PATH, from another directory, on the X server that
# xvfb-run provides; keeps a screenshot.
#   install_and_launch.sh CMAKE BUILD_DIR OUTDIR
set -eu
. "$(dirname "$0")/../support/x11_windows.sh"
cmake=$1
build=$2
out=$3
if ! command -v desktop-file-validate >/dev/null; then
    echo "desktop-file-validate is missing (package desktop-file-utils)" >&2
    exit 77
fi
rm -rf "$out"
mkdir -p "$out/elsewhere"
prefix="$out/prefix with a blank"
"$cmake" --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 ||
    { cat "$out/install.log" >&2; echo "cmake --install failed" >&2; exit 1; }

fail() { echo "$*" >&2; exit 1; }
entry="$prefix/share/applications/zentorra.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -q "^Exec=\"$prefix/bin/zentorra\"\$" "$entry" || fail "Exec does not name the launcher: $(grep ^Exec "$entry")"
grep -q '^Icon=zentorra$' "$entry" || fail "Icon is not the theme's zentorra"
for size in 16 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/zentorra.png"
    [ -f "$icon" ] || fail "no icon at $icon"
    identify -format '%wx%h' "$icon" | grep -qx "${size}x$size" || fail "$icon is not ${size}x$size"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/zentorra.svg" ] || fail "no scalable icon"
[ -x "$prefix/libexec/zentorra/zentorra" ] || fail "no program in its own directory"
[ -f "$prefix/share/zentorra/cheats.mdb" ] || fail "no sample database in share/zentorra"
[ ! -e "$prefix/libexec/zentorra/cheats.mdb" ] || fail "a database beside the program"
[ -x "$prefix/bin/zentorra" ] || fail "no launcher"
[ -x "$prefix/bin/cheatsdb" ] || fail "no cheatsdb on the PATH"
for page in zentorra cheatsdb; do
    manual="$prefix/share/man/man1/$page.1.gz"
    [ -f "$manual" ] || fail "no manual page at $manual"
    # groff's own warnings (a bad request, a line it cannot fit) fail it.
    warnings=$(zcat "$manual" | groff -man -Tutf8 -ww -z 2>&1) || fail "$page.1 does not format"
    [ -z "$warnings" ] || fail "$page.1: $warnings"
done
metainfo="$prefix/share/metainfo/example.zentorra.cheats.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata at $metainfo"
appstreamcli validate --no-net "$metainfo" >"$out/appstream.log" 2>&1 ||
    { cat "$out/appstream.log" >&2; fail "the AppStream metadata does not validate"; }

# A second install keeps the database there, with whatever the user saved.
printf 'marker' >>"$prefix/share/zentorra/cheats.mdb"
"$cmake" --install "$build" --prefix "$prefix" >>"$out/install.log"
tail -c 6 "$prefix/share/zentorra/cheats.mdb" | grep -q marker || fail "a reinstall replaced the database"
"$cmake" -E copy "$build/bin/cheats.mdb" "$prefix/share/zentorra/cheats.mdb"

cd "$out/elsewhere"
PATH="$prefix/bin:$PATH" zentorra &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
expect_main_window_alone "$out/installed.png"
# It runs from its program directory; a database it did not find would have
# shown a message beside the main window.
[ "$(readlink -f /proc/$pid/exe)" = "$(readlink -f "$prefix/libexec/zentorra/zentorra")" ] ||
    fail "the launcher did not start the installed program"
