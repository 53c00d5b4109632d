# Shell helpers for tests that read the real program over AT-SPI, as a
# screen reader does. Source it; `skip` (exit 77 with a reason) must be set.

# Skips the test unless the accessibility bus can be started and Python can
# speak AT-SPI; then sets $launcher to the bus launcher and $python to a
# Python that has the bindings.
need_at_spi() {
    launcher=/usr/libexec/at-spi-bus-launcher
    [ -x "$launcher" ] || skip "no AT-SPI bus launcher"
    command -v dbus-run-session >/dev/null || skip "no dbus-run-session"
    command -v xvfb-run >/dev/null || skip "no xvfb-run"
    python=
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null; then
            python=$candidate
            break
        fi
    done
    [ -n "$python" ] || skip "no AT-SPI for Python (Debian package gir1.2-atspi-2.0)"
}
