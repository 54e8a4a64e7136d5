#!/bin/bash
# Runs under xvfb-run: starts tessaron with the given arguments in a private home and either
# waits for the main window (mode "window": prints its name, then ends the program) or for the
# welcome box (mode "welcome": closes it with Escape and reports the exit code), or for the box
# refusing the project (mode "refused": the same). Mode "gated" starts it with the recent folders'
# existence checks waiting for the file <home>/gate: once the window is up it says whether they
# had finished (CHECKED-BEFORE-GATE=yes|no), opens the gate and waits for them.
# Usage: xvfb-window-check.sh <tessaron> <home> <mode> [arguments...]
exe=$1 home=$2 mode=$3
shift 3
gate=
[[ $mode == gated ]] && gate="$home/gate"
env -u TESSARON_ISOLATED_SETTINGS -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/cfg" \
  XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" TESSARON_RECENT_FOLDER_GATE="$gate" "$exe" "$@" &
pid=$!
pattern='^Tessaron v'
[[ $mode == welcome ]] && pattern='^Welcome to Tessaron$'
[[ $mode == refused ]] && pattern='^Cannot open project$'
id=
for _ in $(seq 1 150); do
  id=$(xdotool search --name "$pattern" 2>/dev/null | head -1)
  [[ -n $id ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $id ]]; then
  echo "NO-WINDOW"
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 1
fi
echo "WINDOW=$(xdotool getwindowname "$id")"
if [[ $mode == welcome || $mode == refused ]]; then
  xdotool windowfocus --sync "$id" key Escape
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid"
  echo "EXIT=$?"
else
  # The title shows while the window is still being shown: let start-up log its last step.
  for _ in $(seq 1 100); do
    grep -q 'app.mainWindow.visible' "$home/perf.csv" 2>/dev/null && break
    sleep 0.1
  done
  if [[ $mode == gated ]]; then
    # Painted and answering: a window that waited on the checks would not get here first.
    xdotool windowactivate --sync "$id" >/dev/null 2>&1
    if grep -q 'app.startup.recentFolders' "$home/perf.csv" 2>/dev/null; then
      echo "CHECKED-BEFORE-GATE=yes"
    else
      echo "CHECKED-BEFORE-GATE=no"
    fi
    touch "$gate"
  fi
  # The recent folders are checked and saved after the window is up.
  for _ in $(seq 1 100); do
    grep -q 'app.startup.recentFolders' "$home/perf.csv" 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.2
  kill "$pid"
  wait "$pid"
fi
exit 0
