#!/usr/bin/env bash
# Checks the harness itself: both hosts get a display and reach each other
# across the hub; then, with "fail", the run fails on purpose so that the
# caller can see the teardown leave nothing behind.
#   harness_selftest.sh <state-file> [pass|fail]
# Writes the namespace tag and the started process ids to <state-file>.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state=${1:?state file}
mode=${2:-pass}
source "$here/harness.sh"
harness_require xdotool python3
harness_start
step "starting two displays and checking the hub"

start_display "$tag-a" display_a
start_display "$tag-b" display_b
{ echo "tag $tag"; echo "work $work"; echo "pids ${pids[*]}"; } >"$state"

for pair in "a:$display_a" "b:$display_b"; do
  ip netns exec "$tag-${pair%%:*}" env DISPLAY="${pair#*:}" xdotool getdisplaygeometry >/dev/null ||
    fail "display of host ${pair%%:*} does not answer"
done

# Host b listens, host a connects through the hub's bridge.
b_ip="10.231.$octet.3"
spawn "$tag-b" "$work/listen.log" python3 -c "
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('$b_ip', 7000)); s.listen(1); s.settimeout(20)
c, _ = s.accept(); c.sendall(b'corvane')"
for _ in $(seq 50); do
  reply=$(ip netns exec "$tag-a" python3 -c "
import socket
print(socket.create_connection(('$b_ip', 7000), timeout=2).recv(16).decode())" 2>/dev/null || true)
  [ "$reply" = corvane ] && break
  sleep 0.2
done
[ "$reply" = corvane ] || fail "host a cannot reach host b"

[ "$mode" = fail ] && fail "deliberate failure to check the teardown"
log "harness works"
