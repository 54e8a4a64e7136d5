#!/bin/bash
# Runs on the X server named by DISPLAY: starts tilvane with the given arguments in a private
# home and folder, waits for its window, prints its name, then ends the program.
# Usage: xvfb-tilvane-check.sh <tilvane> <home> <folder> [arguments...]
exe=$1 home=$2 folder=$3
shift 3
cd "$folder" || exit 1
env -u TESSARON_ISOLATED_SETTINGS -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/cfg" \
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" "$exe" "$@" &
pid=$!
id=
for _ in $(seq 1 200); do
  id=$(xdotool search --name '^Tilvane v' 2>/dev/null | head -1)
  [[ -n $id ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $id ]]; then
  echo "NO-WINDOW"
  kill "$pid" 2>/dev/null
  wait "$pid"
  echo "EXIT=$?"
  exit 1
fi
sleep 0.5
echo "WINDOW=$(xdotool getwindowname "$id")"
kill "$pid"
wait "$pid"
exit 0
