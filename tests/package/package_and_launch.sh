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
for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf; do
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

# Every tag lintian has, the pedantic and experimental ones too, fails the
# test; the package's own overrides (the designed windows' words) are the
# only findings let through, and an override that no longer matches is a
# tag of its own.
lintian --pedantic -I -E --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>"$out/lintian.err" ||
    { cat "$out/lintian.log" "$out/lintian.err" >&2; fail "lintian failed"; }
if grep -E '^[EWIPXCO]: ' "$out/lintian.log" >&2; then fail "lintian found the tags above"; fi

# The packaging rules Debian's tools would apply: fonts the captions are
# fitted to, stripped and hardened binaries.
echo "$depends" | grep -q '\bfonts-liberation\b' || fail "Depends lacks fonts-liberation: $depends"

# Everything under /usr.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || fail "installed outside /usr: $outside"
root="$out/root"
dpkg-deb -x "$deb" "$root"
for file in bin/zentorra bin/cheatsdb libexec/zentorra/zentorra share/zentorra/cheats.mdb \
    share/applications/zentorra.desktop share/icons/hicolor/48x48/apps/zentorra.png \
    share/icons/hicolor/scalable/apps/zentorra.svg share/man/man1/zentorra.1.gz \
    share/man/man1/cheatsdb.1.gz share/metainfo/example.zentorra.cheats.metainfo.xml \
    share/doc/zentorra/copyright share/doc/zentorra/changelog.gz \
    share/bash-completion/completions/cheatsdb; do
    [ -f "$root/usr/$file" ] || fail "the package has no /usr/$file"
done
grep -qx 'Exec=/usr/bin/zentorra' "$root/usr/share/applications/zentorra.desktop" ||
    fail "Exec does not name /usr/bin/zentorra"
desktop-file-validate "$root/usr/share/applications/zentorra.desktop" ||
    fail "the packaged desktop entry does not validate"

for binary in usr/bin/cheatsdb usr/libexec/zentorra/zentorra; do
    sections=$(readelf -S -W "$root/$binary")
    echo "$sections" | grep -q -E '\.(symtab|debug_info|comment) ' && fail "$binary is not stripped"
    readelf -d "$root/$binary" | grep -q 'BIND_NOW' || fail "$binary is not linked with -z now"
    readelf -l -W "$root/$binary" | grep -q GNU_RELRO || fail "$binary has no RELRO segment"
    readelf --dyn-syms -W "$root/$binary" | grep -q '__[a-z_]*_chk@' ||
        fail "$binary calls no fortified function"
done
# Dated by the release, whatever day the package was built.
zcat "$root/usr/share/doc/zentorra/changelog.gz" | grep -q -F "  $(date -u -d "@$release_epoch" -R)" ||
    fail "the changelog is not dated $(date -u -d "@$release_epoch" -R)"
grep -q "<release version=\"$version\" date=\"$(date -u -d "@$release_epoch" +%F)\"/>" \
    "$root/usr/share/metainfo/example.zentorra.cheats.metainfo.xml" ||
    fail "the AppStream release is not dated $(date -u -d "@$release_epoch" +%F)"
grep -q -E '^Copyright: [0-9]{4} ' "$root/usr/share/doc/zentorra/copyright" ||
    fail "the copyright file has no notice with a year"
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
