#!/bin/sh
# Runs a test program on a session bus of its own (dbus-run-session), never the desktop's.
# With --secret-service first, an unlocked gnome-keyring of its own answers as the Secret
# Service, its files in a temporary folder removed afterwards; where gnome-keyring is not
# installed the program runs all the same and skips what needs the keyring.
set -eu
if [ "${1:-}" != "--secret-service" ]; then
  exec dbus-run-session -- "$@"
fi
shift
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
mkdir -m 700 "$keyring_home/runtime"
TESSARON_KEYRING_HOME=$keyring_home dbus-run-session -- sh -c '
  export HOME="$TESSARON_KEYRING_HOME" XDG_DATA_HOME="$TESSARON_KEYRING_HOME/data" \
         XDG_RUNTIME_DIR="$TESSARON_KEYRING_HOME/runtime"
  if command -v gnome-keyring-daemon >/dev/null 2>&1; then
    printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  fi
  exec "$@"' sh "$@"
