#!/bin/sh
# Inside the private bus of run_with_keyring.sh: the keyring in its state, then
# the program. The keyring daemon leaves with the bus.
set -eu
mode=$1
shift
case "$mode" in
unlocked)
    # The password on standard input makes and unlocks the login keyring. The
    # daemon takes its name on the bus a moment after it forks: wait for it.
    printf 'mirvo-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    gdbus wait --session --timeout 20 org.freedesktop.secrets
    ;;
esac
exec "$@"
