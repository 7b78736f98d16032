#!/bin/sh
# Runs a test program under a private session bus of its own.
if ! command -v dbus-run-session >/dev/null 2>&1; then
    echo "SKIPPED: dbus-run-session is not installed (Debian package dbus); the D-Bus notification tests need it."
    exit 77
fi
MIRVO_PRIVATE_SESSION_BUS=1 exec dbus-run-session -- "$@"
