#!/usr/bin/env bash
# Two Corvane installations as two hosts on one machine, and the remote
# control scenario between them:
#   - network namespaces <tag>-a (host) and <tag>-b (controller) behind a
#     bridge in <tag>-hub, where corvane-server listens;
#   - per installation its own Xvfb, data folder and Documents folder
#     (CORVANE_DATA_DIR, CORVANE_DOCUMENTS_DIR);
#   - the host accepts automatically, the controller starts with
#     --connect=<host ID>; its window must show the pattern drawn on the
#     host's display, and a click and typed text on the controller's picture
#     must reach a test window on the host.
# Everything is torn down on exit, also when a step fails.
#
#   two_hosts.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

corvane=${1:?path to corvane}
server=${2:?path to corvane-server}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/harness.sh"
harness_require xdotool import convert xev display
[ -x "$corvane" ] || skip "corvane is not built: $corvane"
[ -x "$server" ] || skip "corvane-server is not built: $server"

harness_start

# The server in the hub, reachable from both hosts.
spawn "$tag-hub" "$work/server.log" "$server" --listen "$hub_ip" --port 8443
for _ in $(seq 50); do
  ip netns exec "$tag-a" bash -c "exec 3<>/dev/tcp/$hub_ip/8443" 2>/dev/null && break
  sleep 0.2
done
ip netns exec "$tag-a" bash -c "exec 3<>/dev/tcp/$hub_ip/8443" 2>/dev/null || fail "corvane-server is not reachable"

# One installation per host: display, data and Documents folders, settings.
declare -A display
for host in a b; do
  ns="$tag-$host"
  start_display "$ns" shown
  display[$host]=$shown
  mkdir -p "$work/$host/data" "$work/$host/Documents"
  auto=false
  [ "$host" = a ] && auto=true
  cat >"$work/$host/data/settings.json" <<JSON
{"autoAccept": $auto, "matrixIntro": false, "askOnClose": false, "serverHost": "$hub_ip:8443"}
JSON
done

run_corvane() {
  local host=$1
  shift
  spawn "$tag-$host" "$work/corvane-$host.log" env DISPLAY="${display[$host]}" \
    CORVANE_DATA_DIR="$work/$host/data" CORVANE_DOCUMENTS_DIR="$work/$host/Documents" \
    QT_QPA_PLATFORM=xcb "$corvane" "$@"
}

# The host: a known pattern over its whole screen and a test window that
# reports the keys and clicks it receives.
convert -size 1280x800 pattern:checkerboard -fill '#ff00ff' -draw 'rectangle 480,300 800,500' \
  "$work/pattern.png"
spawn "$tag-a" "$work/pattern.log" env DISPLAY="${display[a]}" display -geometry +0+0 "$work/pattern.png"
run_corvane a
host_id=""
for _ in $(seq 100); do
  host_id=$(cat "$work/a/data/client_id.txt" 2>/dev/null || true)
  [ -n "$host_id" ] && break
  sleep 0.2
done
[ -n "$host_id" ] || fail "the host got no client ID from the server"
log "host ID $host_id"

run_corvane b "--connect=$host_id"

# The controller's window shows the host's pattern: the magenta block must
# appear in a screenshot of the controller's screen.
shows_pattern() {
  DISPLAY="${display[b]}" import -window root "$work/controller.png" 2>/dev/null || return 1
  local magenta
  magenta=$(convert "$work/controller.png" -fill black +opaque '#ff00ff' -fuzz 20% -format '%[fx:mean]' info:)
  awk -v m="$magenta" 'BEGIN { exit !(m > 0.01) }'
}
for _ in $(seq 150); do
  shows_pattern && break
  sleep 0.2
done
shows_pattern || fail "the controller's window does not show the host's desktop"

# A click and typed text on the controller's picture reach the host's test window.
spawn "$tag-a" "$work/xev.log" env DISPLAY="${display[a]}" xev -geometry 400x300+440+250 -event keyboard -event button
sleep 1
DISPLAY="${display[a]}" xdotool search --name "Event Tester" windowfocus 2>/dev/null || true
DISPLAY="${display[b]}" xdotool mousemove 640 400 click 1 type --delay 50 "corvane"
for _ in $(seq 50); do
  grep -q "ButtonPress" "$work/xev.log" && grep -q "keysym 0x65, e" "$work/xev.log" && break
  sleep 0.2
done
grep -q "ButtonPress" "$work/xev.log" || fail "the click did not reach the host"
for letter in c o r v a n e; do
  grep -q ", $letter)" "$work/xev.log" || fail "typed '$letter' did not reach the host"
done

# Ending the session on the controller shows session_ended on both sides.
DISPLAY="${display[b]}" xdotool key ctrl+shift+q 2>/dev/null || true
for host in a b; do
  for _ in $(seq 50); do
    grep -q "session_ended\|Сессия завершена" "$work/$host/Documents/Corvane/corvane.log" 2>/dev/null && break
    sleep 0.2
  done
  grep -q "session_ended\|Сессия завершена" "$work/$host/Documents/Corvane/corvane.log" 2>/dev/null ||
    fail "host $host did not report the end of the session"
done
log "scenario passed"
