#!/usr/bin/env bash
# Runs a test program with an accessibility bus of its own: a private session bus on which the
# accessibility bus launcher starts, its address exported as AT_SPI_BUS_ADDRESS. GTK programs the
# test starts (and a GTK test program itself) publish their widgets there, and the test's
# a11y_driver.py reads and drives them through it: it waits for the state a step needs instead of
# sleeping. Nothing else of the machine's session is touched: the session bus address is not
# exported, and the launcher runs without DISPLAY, so it never writes the bus address onto an
# X display's root window.
#   with-accessibility-bus.sh COMMAND [ARGS...]
set -uo pipefail

if ! command -v dbus-daemon >/dev/null || [[ ! -x /usr/libexec/at-spi-bus-launcher ]]; then
  echo "with-accessibility-bus.sh: dbus-daemon or at-spi2-core is missing" >&2
  exit 1
fi

# The launcher puts the bus's socket in its runtime folder, without a display in the socket's
# name: a folder of its own keeps test programs that run at the same time from taking each
# other's bus.
runtime=$(mktemp -d /tmp/lumo-a11y.XXXXXX)
started=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" dbus-daemon --session \
          --fork --print-address=1 --print-pid=1 2>/dev/null)
session=$(sed -n 1p <<<"$started")
daemon=$(sed -n 2p <<<"$started")
launcher=""
finish() {
  [[ -n "$launcher" ]] && kill "$launcher" 2>/dev/null
  [[ -n "$daemon" ]] && kill "$daemon" 2>/dev/null
  rm -rf "$runtime"
}
trap finish EXIT

# The launcher is started by the session bus on the first request for its address.
reply=$(timeout 20 gdbus call --address "$session" --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress 2>&1)
address=$(sed -n "s/^('\(.*\)',)$/\1/p" <<<"$reply")
if [[ -z "$address" ]]; then
  echo "with-accessibility-bus.sh: no accessibility bus: $reply" >&2
  exit 1
fi
launcher=$(gdbus call --address "$session" --dest org.freedesktop.DBus \
           --object-path /org/freedesktop/DBus \
           --method org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.Bus 2>/dev/null |
           sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')

export AT_SPI_BUS_ADDRESS=$address
"$@"
