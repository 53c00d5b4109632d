#!/usr/bin/env bash
# cheatsdb's bash completion, as bash-completion runs it: for a line typed so
# far, the words it offers. The tables come from the file the line names,
# through the cheatsdb the line starts.
#   cheatsdb_completion.sh COMPLETION CHEATSDB OUTDIR
# bash-completion is not written for set -u; failures are counted instead.
completion=$1
cheatsdb=$2
out=$3
loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
    echo "bash-completion is missing (scripts/apt-packages-tests)" >&2
    exit 77
fi
rm -rf "$out"
mkdir -p "$out/dbs/sub dir" "$out/dbs/more"
printf '"Name Of Game"\n"Doom"\n' >"$out/dbs/games.csv"
"$cheatsdb" build "$out/dbs/games.csv" "$out/dbs/cheats.mdb" >/dev/null || exit 1
cp "$out/dbs/cheats.mdb" "$out/dbs/sub dir/other.mdb"
cp "$out/dbs/cheats.mdb" "$out/dbs/more/third.accdb"
touch "$out/dbs/notes.txt"
# shellcheck disable=SC1090
. "$loader"
. "$completion"
cd "$out/dbs" || exit 1

failures=0
# offers WORD... :: OFFERED...: completing the line of WORDs, the last being
# the one under the cursor (empty after a blank), offers exactly OFFERED, in
# any order. Words are as typed, quotes and backslashes kept.
offers() {
    COMP_WORDS=()
    while [ "$1" != "::" ]; do
        COMP_WORDS+=("$1")
        shift
    done
    shift
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _cheatsdb cheatsdb "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>"$out/stderr"
    local got wanted
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' '|')
    wanted=$(printf '%s\n' "$@" | sort | tr '\n' '|')
    [ "$#" -eq 0 ] && wanted=
    [ "${#COMPREPLY[@]}" -eq 0 ] && got=
    if [ "$got" != "$wanted" ] || [ -s "$out/stderr" ]; then
        echo "FAIL: '$COMP_LINE' offered '$got', wanted '$wanted'" >&2
        cat "$out/stderr" >&2
        failures=$((failures + 1))
    fi
}

c=$cheatsdb
offers "$c" "" :: export tables build check set insert delete merge find --help --version
offers "$c" ch :: check
offers "$c" --v :: --version
offers "$c" tables - :: --help --system
offers "$c" build - :: --help --format
offers "$c" set - :: --help --password
offers "$c" export - :: --help
offers "$c" build games.csv out.mdb --format "" :: jet4 jet3
offers "$c" build "" :: games.csv "sub dir" more
offers "$c" export "" :: cheats.mdb "sub dir" more
offers "$c" check more/ :: more/third.accdb
offers "$c" build games.csv "" :: cheats.mdb "sub dir" more
offers "$c" export cheats.mdb "" :: Games
offers "$c" set cheats.mdb G :: Games
offers "$c" set --password - cheats.mdb "" :: Games
offers "$c" delete "'sub dir/other.mdb'" "" :: Games
offers "$c" insert 'sub\ dir/other.mdb' "" :: Games
# No file, or one that is not a database: nothing to offer, and no message.
offers "$c" export notes.txt "" ::
offers "$c" export missing.mdb "" ::
# Past the table, nothing is made up.
offers "$c" export cheats.mdb Games "" ::
[ "$failures" -eq 0 ]
