#!/usr/bin/env bash
# A session through a TURN relay, between two installations on the two-host
# harness: the host sits behind a NAT that lets it reach the hub and nothing
# else (netns.sh nat), coturn runs in the hub with a shared secret, and
# corvane-server hands out credentials for it (--turn-host, --turn-secret).
# Both sides must learn that a relay is available, the picture must come
# through, and the path that both sides log must name the relay.
#
#   nat_relay.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/scenario.sh" "$@"
scenario_require xdotool import convert animate openssl python3 nft turnserver

harness_start

step "putting the host behind a NAT"
"$here/netns.sh" nat "$tag" "$octet"

step "starting coturn in the hub"
turn_secret=$(openssl rand -hex 16)
spawn "$tag-hub" "$work/turn.log" turnserver -n --listening-ip="$hub_ip" --relay-ip="$hub_ip" \
  --listening-port=3478 --min-port=49152 --max-port=49999 --use-auth-secret --static-auth-secret="$turn_secret" \
  --realm=corvane.test --no-tls --no-dtls --no-cli --log-file=stdout --simple-log --pidfile="$work/turn.pid" \
  --allowed-peer-ip="${hub_ip%.*}.0-${hub_ip%.*}.255"
turn_listens() { ip netns exec "$tag-hub" ss -lun | grep -q "$hub_ip:3478"; }
wait_for 10 turn_listens || fail "coturn did not start" turn.log

server_options=(--turn-host "$hub_ip" --turn-secret "$turn_secret")
start_server

step "preparing both installations"
settings='"matrixIntro": false, "askOnClose": false, "closeToTray": false'
prepare_installation a 1920x1080 "{\"autoAccept\": true, $settings}"
prepare_installation b 1280x800 "{\"autoAccept\": false, $settings}"
show_moving_bar

step "a session between the host behind the NAT and the controller"
run_corvane a
wait_for 30 registered a || fail "the host got no client ID from the server" corvane-a.log "$(app_log a)"
host_id=$(client_id a)
move_app_window a 820 || fail "the host's window is not on its screen" corvane-a.log
run_corvane b "--connect=$host_id"
wait_for 60 controller_shows_bar ||
  fail "the controller's window does not show the host's picture" "$(app_log b)" "$(app_log a)" turn.log
bar_moves || fail "the picture on the controller's screen stands still" "$(app_log b)" "$(app_log a)"

step "both sides know the relay and use it"
for host in a b; do
  grep -q "ретранслятор доступен" "$work/$(app_log "$host")" ||
    fail "installation $host did not get the relay from the server" "$(app_log "$host")" server.log
  # The path line that the statistics show, as logged when the connection came up.
  path=$(grep "Путь связь: " "$work/$(app_log "$host")" | tail -n 1) ||
    fail "installation $host logged no connection path" "$(app_log "$host")"
  log "installation $host: ${path#*Путь }"
  [[ $path == *"(TURN-релей)"* ]] || fail "installation $host's path does not name the relay: $path" "$(app_log "$host")"
done
log "scenario passed"
