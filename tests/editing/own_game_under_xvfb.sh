#!/bin/sh
# A user's own game through the real program under Xvfb, driven from the
# keyboard (xdotool) and read as a screen reader reads it (AT-SPI): Edit >
# New Game with eight cheats, found by its first letters; one of its cheats
# changed and another game deleted through the Edit menu; each change still
# there after a restart, and `cheatsdb check` calls the file sound.
# Skipped where the accessibility bus, xdotool or Python's AT-SPI bindings
# are missing.
#   own_game_under_xvfb.sh ZENTORRA CHEATSDB CHEATS.MDB OUTDIR
set -eu
program=$1
cheatsdb=$2
database=$3
out=$4
skip() { echo "$*" >&2; exit 77; }
fail() { echo "$*" >&2; exit 1; }
[ -f "$database" ] || skip "no sample database at $database"
. "$(dirname "$0")/../support/at_spi.sh"
need_at_spi
command -v xdotool >/dev/null || skip "no xdotool"

rm -rf "$out"
mkdir -p "$out/program"
cp "$program" "$out/program/zentorra"
cp "$database" "$out/program/cheats.mdb"
cat >"$out/drive.py" <<'EOF'
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

step = sys.argv[1]


def fail(message):
    print(f"{step}: {message}", file=sys.stderr)
    sys.exit(1)


def keys(*args):
    subprocess.run(["xdotool", *args], check=True)
    time.sleep(0.3)


def typed(text):
    keys("type", "--delay", "20", text)


def nodes(node, depth=0):
    if node is None or depth > 14:
        return
    yield node
    for i in range(min(node.get_child_count(), 200)):
        yield from nodes(node.get_child_at_index(i), depth + 1)


def program():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app and app.get_name() == "zentorra":
            return app
    return None


def wait_for(what, find, seconds=30):
    for _ in range(int(seconds / 0.2)):
        app = program()
        found = find(app) if app else None
        if found is not None:
            return found
        time.sleep(0.2)
    fail(f"no {what}")


def window(title):
    def find(app):
        for i in range(app.get_child_count()):
            w = app.get_child_at_index(i)
            if w and w.get_name() == title and w.get_state_set().contains(Atspi.StateType.SHOWING):
                return w
        return None
    return find


def named(name, role, within=None):
    def find(app):
        for node in nodes(within or app):
            if node.get_role() == role and node.get_name() == name:
                return node
        return None
    return find


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def shown_game():
    return text_of(wait_for("game box", named("Game", Atspi.Role.TEXT)))


def shows(name, seconds=10):
    # A loaded machine paints the change a moment later.
    for _ in range(int(seconds / 0.1)):
        if shown_game() == name:
            return True
        time.sleep(0.1)
    return False


def focus_main():
    # With no window manager to give it back, the keyboard stays with a
    # window that closed.
    keys("search", "--name", "^Game Cheats$", "windowfocus", "--sync")


def search(prefix):
    box = wait_for("search box", named("Search for a game", Atspi.Role.TEXT))
    focus_main()
    Atspi.Component.grab_focus(box)
    # Ctrl+A is the About window's shortcut everywhere in the main window.
    keys("key", "End", "shift+Home", "BackSpace")
    typed(prefix)
    for _ in range(50):
        if text_of(box) == prefix:
            break
        time.sleep(0.1)
    else:
        fail(f"the search box holds {text_of(box)!r}, not {prefix!r}")
    time.sleep(0.3)


def menu_item(caption, asks=False):
    item = wait_for(caption, named(caption, Atspi.Role.MENU_ITEM))
    if not asks:
        Atspi.Action.do_action(item, 0)
    else:
        # The question it asks holds the reply back until it is answered.
        Atspi.set_timeout(1000, -1)
        try:
            Atspi.Action.do_action(item, 0)
        except gi.repository.GLib.GError:
            pass
        Atspi.set_timeout(-1, -1)
    time.sleep(0.5)


def gone(title):
    for _ in range(100):
        if program() and window(title)(program()) is None:
            return
        time.sleep(0.2)
    fail(f"the window {title!r} stayed up")


main = wait_for("main window", window("Game Cheats"))
time.sleep(1)
if step == "add":
    keys("key", "ctrl+n")
    wait_for("New Game window", window("New Game"))
    typed("Zentorra Quest")
    for n in range(1, 9):
        keys("key", "Tab")
        typed(f"zq code {n}")
        keys("key", "Tab")
        typed(f"zq effect {n}")
    keys("key", "Tab")
    typed("added by hand")
    keys("key", "Tab", "space")  # OK
    gone("New Game")
    if not shows("Zentorra Quest"):
        fail(f"the new game is not current: {shown_game()!r}")
    search("Zentorra Q")
    if not shows("Zentorra Quest"):
        fail(f"its first letters do not find it: {shown_game()!r}")
elif step == "change":
    search("Zentorra Q")
    if not shows("Zentorra Quest"):
        fail(f"after a restart its first letters do not find it: {shown_game()!r}")
    menu_item("Change Game...")
    dialog = wait_for("Change Game window", window("Change Game"))
    code3 = wait_for("code box", named("Cheat code 3", Atspi.Role.TEXT, dialog))
    Atspi.Component.grab_focus(code3)
    keys("key", "End", "shift+Home")
    typed("zq new code 3")
    ok = wait_for("OK", named("OK", Atspi.Role.PUSH_BUTTON, dialog))
    Atspi.Action.do_action(ok, 0)
    gone("Change Game")
    search("Age of Empires: The Rise")
    if not shows("Age of Empires: The Rise of Rome"):
        fail(f"the game to delete is not shown: {shown_game()!r}")
    menu_item("Delete Game", asks=True)
    time.sleep(0.5)
    keys("search", "--name", "^Game Cheats$", "windowfocus", "--sync")
    keys("key", "alt+y")  # No is the default answer
    time.sleep(0.5)
    search("Age of Empires: The Rise")
    time.sleep(1)
    if shown_game() == "Age of Empires: The Rise of Rome":
        fail("the deleted game is still listed")
print(f"{step}: done")
EOF

cd "$out"
run() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 PYTHON=$python STEP=$1 dbus-run-session -- sh -c '
        "$0" --launch-immediately >/dev/null 2>&1 &
        bus=$!
        xvfb-run -a -s "-screen 0 1024x768x24" \
            sh -c "./program/zentorra & shown=\$!; \
                   \"$PYTHON\" drive.py $STEP; status=\$?; kill \$shown; wait \$shown; exit \$status" \
            >program-$STEP.log 2>&1
        status=$?
        kill $bus 2>/dev/null || true
        exit $status' "$launcher" || { cat "program-$1.log" >&2; fail "$1 failed"; }
}
exported() { "$cheatsdb" export program/cheats.mdb Games; }

run add
"$cheatsdb" check program/cheats.mdb || fail "the file is not sound after the insert"
exported | grep -F '"Zentorra Quest","zq code 1","zq code 2","zq code 3","zq code 4","zq code 5","zq code 6","zq code 7","zq code 8","zq effect 1"' >/dev/null ||
    fail "the new game is not in the file whole: $(exported | grep Zentorra)"
run change
"$cheatsdb" check program/cheats.mdb || fail "the file is not sound after the change and the delete"
exported | grep -F '"Zentorra Quest","zq code 1","zq code 2","zq new code 3"' >/dev/null ||
    fail "the changed cheat is not in the file: $(exported | grep Zentorra)"
if exported | grep -F '"Age of Empires: The Rise of Rome"' >/dev/null; then
    fail "the deleted game is still in the file"
fi
echo "a game added, changed and another deleted, each kept in the file"
