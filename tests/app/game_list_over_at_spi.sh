#!/bin/sh
# Starts the built program under Xvfb, with the accessibility bus of a D-Bus
# session of its own, and reads the game list as a screen reader does, over
# AT-SPI: a table named by the grid's caption, with its rows and columns,
# the column heading, each cell's text, and the current record's row
# selected. Skipped where the bus or Python's AT-SPI bindings are missing.
#   game_list_over_at_spi.sh ZENTORRA CHEATS.MDB OUTDIR
set -eu
program=$1
database=$2
out=$3
skip() { echo "$*" >&2; exit 77; }
[ -f "$database" ] || skip "no sample database at $database"
. "$(dirname "$0")/../support/at_spi.sh"
need_at_spi

rm -rf "$out"
mkdir -p "$out/program"
cp "$program" "$out/program/zentorra"
cp "$database" "$out/program/cheats.mdb"
cat >"$out/read_list.py" <<'EOF'
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def find_table(node, depth=0):
    if node is None or depth > 12:
        return None
    if node.get_role() == Atspi.Role.TABLE:
        return node
    for i in range(min(node.get_child_count(), 64)):
        found = find_table(node.get_child_at_index(i), depth + 1)
        if found:
            return found
    return None


# The program registers with the bus once its window is up.
table = None
for _ in range(120):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app and app.get_name() == "zentorra":
            table = find_table(app)
    if table:
        break
    time.sleep(0.25)
if not table:
    fail("no table in the program's accessible tree")

rows = Atspi.Table.get_n_rows(table)
columns = Atspi.Table.get_n_columns(table)
checks = [
    ("name", table.get_name(), "Game List"),
    ("columns", columns, 2),
    ("heading", Atspi.Table.get_column_description(table, 0), "Name Of Game"),
    ("heading cell", Atspi.Table.get_column_header(table, 0).get_name(), "Name Of Game"),
    ("children", table.get_child_count(), columns * (rows + 1)),
    ("first row selected", Atspi.Table.is_row_selected(table, 0), True),
    ("second row selected", Atspi.Table.is_row_selected(table, 1), False),
    ("unbound cell", Atspi.Table.get_accessible_at(table, 0, 1).get_name(), ""),
]
first = Atspi.Table.get_accessible_at(table, 0, 0)
second = Atspi.Table.get_accessible_at(table, 1, 0)
checks += [
    ("cell role", first.get_role(), Atspi.Role.TABLE_CELL),
    ("cell's place", first.get_index_in_parent(), columns),
]
faults = [f"{what}: {got!r}, expected {wanted!r}" for what, got, wanted in checks if got != wanted]
if rows < 2 or not first.get_name() or first.get_name() == second.get_name():
    faults.append(f"rows: {rows}, first names {first.get_name()!r}, {second.get_name()!r}")
if faults:
    fail("\n".join(faults))
print(f"read a table of {rows} rows over AT-SPI; first {first.get_name()!r}")
EOF

cd "$out"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 PYTHON=$python exec dbus-run-session -- sh -c '
    "$0" --launch-immediately >/dev/null 2>&1 &
    bus=$!
    # The program is ended by its own id, so that xvfb-run ends its server.
    xvfb-run -a -s "-screen 0 1024x768x24" \
        sh -c "echo \$\$ >program.pid; exec ./program/zentorra" >program.log 2>&1 &
    screen=$!
    status=0
    "$PYTHON" read_list.py || status=$?
    [ -s program.pid ] && kill "$(cat program.pid)" 2>/dev/null
    wait $screen 2>/dev/null || true
    kill $bus 2>/dev/null || true
    exit $status' "$launcher"
