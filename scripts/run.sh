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

# A private corvane-server on loopback with its own CA; the application is
# told to trust that CA (verification is never switched off).
deploy="${CORVANE_LOCAL_DIR:-$HOME/.local/share/corvane-local}"
step "preparing the local server deployment in $deploy"
build/default/server/corvane-server local-deploy "$deploy"
step "starting corvane-server on 127.0.0.1:8443 (log: $deploy/server.log)"
build/default/server/corvane-server --listen 127.0.0.1:8443 \
  --tls-cert "$deploy/server.pem" --tls-key "$deploy/server-key.pem" \
  --data-dir "$deploy/data" --auto-verify >"$deploy/server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
sleep 1

export CORVANE_RENDEZVOUS_HOST=localhost:8443
export CORVANE_ACCOUNT_URL=https://localhost:8443
export CORVANE_EXTRA_CA_FILE="$deploy/ca.pem"
step "starting corvane (rendezvous $CORVANE_RENDEZVOUS_HOST, CA $CORVANE_EXTRA_CA_FILE)"
build/default/app/corvane "$@"
