#!/usr/bin/env bash
# Renders the home and settings screens in English and Russian and a frame
# of the connection intro on a private virtual display, and saves the
# pictures in docs/screenshots/.
# Usage: scripts/screenshots.sh [build dir, default build/default]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build/default}"
out=docs/screenshots

cmake --build "$build" --target corvane_home_screenshot corvane_screens_screenshot corvane_file_manager_screenshot corvane-server
mkdir -p "$out"

# A free display number: the first without a lock file.
display=90
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

for lang in en ru; do
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    "$build/tests/home/corvane_home_screenshot" "$out/home_$lang.png" "$lang"
  echo "saved $out/home_$lang.png"
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    "$build/tests/screens/corvane_screens_screenshot" settings "$out/settings_$lang.png" "$lang"
  echo "saved $out/settings_$lang.png"
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    "$build/tests/files/corvane_file_manager_screenshot" "$out/files_$lang.png" "$lang"
  echo "saved $out/files_$lang.png"
done
DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
  "$build/tests/screens/corvane_screens_screenshot" intro "$out/intro.png" en
echo "saved $out/intro.png"
