#!/usr/bin/env bash
# Installs everything, builds, and runs the system locally.
#   scripts/run.sh [corvane arguments]   one installation and a local server
#   scripts/run.sh --pair                two installations side by side, the
#                                        second connected to the first
set -euo pipefail
pair=0
if [ "${1:-}" = "--pair" ]; then
  pair=1
  shift
fi
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
install_and_build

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
if [ "$pair" = 0 ]; then
  step "starting corvane (rendezvous $CORVANE_RENDEZVOUS_HOST, CA $CORVANE_EXTRA_CA_FILE)"
  build/default/app/corvane "$@"
  exit 0
fi

# Two fresh installations, each with its own data and Documents folders: the
# first admits partners by itself, the second connects to it once the server
# has given the first its ID.
pair_dir="$deploy/pair"
rm -rf "$pair_dir"
for name in first second; do
  mkdir -p "$pair_dir/$name/data" "$pair_dir/$name/Documents"
done
echo '{"autoAccept": true}' >"$pair_dir/first/data/settings.json"
# Closing the second window ends the pair (instead of going to the tray).
echo '{"closeToTray": false, "askOnClose": false}' >"$pair_dir/second/data/settings.json"
run_installation() {
  local name=$1
  shift
  CORVANE_DATA_DIR="$pair_dir/$name/data" CORVANE_DOCUMENTS_DIR="$pair_dir/$name/Documents" \
    build/default/app/corvane "$@"
}

step "starting the first installation (accepts partners automatically; log: $pair_dir/first/Documents/Corvane/corvane.log)"
run_installation first &
first_pid=$!
trap 'kill "$first_pid" "$server_pid" 2>/dev/null || true' EXIT
id_file="$pair_dir/first/data/client_id.txt"
for _ in $(seq 150); do
  grep -q '[^[:space:]]' "$id_file" 2>/dev/null && break
  kill -0 "$first_pid" 2>/dev/null || { echo "the first installation ended"; exit 1; }
  sleep 0.2
done
grep -q '[^[:space:]]' "$id_file" 2>/dev/null || { echo "the first installation got no ID from the server (see $deploy/server.log)"; exit 1; }
first_id=$(tr -d '[:space:]' <"$id_file")

step "starting the second installation, connecting to $first_id (log: $pair_dir/second/Documents/Corvane/corvane.log)"
run_installation second "--connect=$first_id"
