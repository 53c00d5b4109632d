#!/bin/sh
# Builds the Debian package from the build tree, checks it with lintian and
# its contents by name, unpacks it into a scratch root, walks its database
# with its own cheatsdb, and starts its program from that root on the X
# server that xvfb-run provides; keeps a screenshot. Before packaging it
# saves a comment to the build tree's working database, as ./run would: the
# package must hold the sample as built, byte for byte.
#   package_and_launch.sh BUILD_DIR VERSION OUTDIR SAMPLE_CSV RELEASE_EPOCH
set -eu
. "$(dirname "$0")/../support/x11_windows.sh"
fail() { echo "$*" >&2; exit 1; }
build=$1
version=$2
out=$3
sample_csv=$4
release_epoch=$5
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v $tool >/dev/null; then
        echo "$tool is missing (scripts/apt-packages-tests)" >&2
        exit 77
    fi
done
rm -rf "$out"
mkdir -p "$out/home" "$out/elsewhere"

# A comment saved through the build tree's program; put back afterwards.
working="$build/bin/cheats.mdb"
cp -p "$working" "$out/working-before.mdb"
restore() { cp -p "$out/working-before.mdb" "$working"; }
trap restore EXIT
"$build/bin/cheatsdb" set "$working" Games 1 Comments "Saved before packaging" >/dev/null ||
    fail "cheatsdb set could not save a comment to $working"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/cpack" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb="$out/cpack/zentorra_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$out/cpack")"

# Depends come from the binaries: Qt's libraries and the C library at least.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libcups2; do
    echo "$depends" | grep -q "\\b$library\\b" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] ||
    fail "Recommends is not qt6-wayland: $(dpkg-deb -f "$deb" Recommends)"

# lintian's errors fail the test; its warnings and notes are kept.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log" >&2; fail "lintian found errors"; }

# Everything under /usr.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || fail "installed outside /usr: $outside"
root="$out/root"
dpkg-deb -x "$deb" "$root"
for file in bin/zentorra bin/cheatsdb libexec/zentorra/zentorra share/zentorra/cheats.mdb \
    share/applications/zentorra.desktop share/icons/hicolor/48x48/apps/zentorra.png \
    share/icons/hicolor/scalable/apps/zentorra.svg share/man/man1/zentorra.1.gz \
    share/man/man1/cheatsdb.1.gz share/metainfo/example.zentorra.cheats.metainfo.xml \
    share/doc/zentorra/copyright share/doc/zentorra/changelog.gz; do
    [ -f "$root/usr/$file" ] || fail "the package has no /usr/$file"
done
grep -qx 'Exec=/usr/bin/zentorra' "$root/usr/share/applications/zentorra.desktop" ||
    fail "Exec does not name /usr/bin/zentorra"
desktop-file-validate "$root/usr/share/applications/zentorra.desktop" ||
    fail "the packaged desktop entry does not validate"

"$root/usr/bin/cheatsdb" check "$root/usr/share/zentorra/cheats.mdb" ||
    fail "the packaged database is not sound"
SOURCE_DATE_EPOCH=$release_epoch "$build/bin/cheatsdb" build "$sample_csv" "$out/fresh.mdb" >/dev/null
cmp "$out/fresh.mdb" "$root/usr/share/zentorra/cheats.mdb" ||
    fail "the packaged database is not the sample as built from $sample_csv"

cd "$out/elsewhere"
HOME="$out/home" XDG_DATA_HOME= "$root/usr/bin/zentorra" &
pid=$!
trap 'kill $pid 2>/dev/null || true; restore' EXIT
expect_main_window_alone "$out/packaged.png"
[ "$(readlink -f /proc/$pid/exe)" = "$(readlink -f "$root/usr/libexec/zentorra/zentorra")" ] ||
    fail "the launcher did not start the packaged program"
