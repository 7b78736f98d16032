#!/bin/sh
# Runs a test program on a private session bus with a throw-away HOME and,
# by the first argument, the desktop's keyring in one state:
#   unlocked  a keyring daemon whose login keyring is made and unlocked
#   none      no Secret Service on the bus at all
# The bus starts nothing on demand (session_bus.conf), so "none" stays none.
# The program finds the state in MIRVO_KEYRING and the HOME in MIRVO_KEYRING_HOME.
set -eu
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (Debian packages dbus, gnome-keyring); the keyring tests need it."
        exit 77
    fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export MIRVO_KEYRING="$mode" MIRVO_KEYRING_HOME="$home" HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session --config-file="$here/session_bus.conf" -- sh "$here/start_keyring.sh" "$mode" "$@"
