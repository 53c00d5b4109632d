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
