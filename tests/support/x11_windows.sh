# Shell helpers for tests that start the real program on an X server.
# Source it; `fail` and $pid (the program's process) must be set.

# How many windows titled "$1" the X server has.
windows_titled() { xwininfo -root -tree | grep -c "\"$1\"" || true; }

# Waits for a window titled "$1" while the program runs: up to thirty
# seconds, as a loaded machine starts the program slowly.
wait_for_window() {
    tries=0
    while [ "$(windows_titled "$1")" -eq 0 ]; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
            fail "the window \"$1\" did not appear"
        fi
        sleep 0.1
    done
}

# Waits for the main window, keeps a screenshot of the screen in "$1", and
# checks that the program still runs with its main window alone: a failed
# open of the database would add a message box with the same title.
expect_main_window_alone() {
    wait_for_window "Game Cheats"
    sleep 1.5
    xwd -root -silent | convert xwd:- "$1"
    echo "screenshot: $1"
    kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
    [ "$(windows_titled "Game Cheats")" -eq 1 ] ||
        fail "expected the main window alone, found: $(xwininfo -root -tree | grep '"Game Cheats"')"
}
