#!/usr/bin/env bash
# Installs everything, builds, and runs the system locally.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Cache hits across clones in different folders.
export CCACHE_BASEDIR="$PWD"

step() { printf '\n== %s\n' "$*"; }

step "installing Debian packages (scripts/packages.txt)"
bash scripts/setup.sh

step "building (preset default)"
cmake --preset default
cmake --build --preset default

if [ -z "${DISPLAY:-}" ]; then
  step "no DISPLAY: starting a virtual display :77 (view it with any VNC/X tool, or set DISPLAY)"
  Xvfb :77 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=:77
  sleep 1
fi

step "starting corvane"
exec build/default/app/corvane "$@"
