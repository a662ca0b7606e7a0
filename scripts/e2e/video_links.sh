#!/usr/bin/env bash
# The host's picture over both of its ways, between two installations on the
# two-host harness, while the host's display shows a moving picture:
#   - the own video path on a clear link, then with 5 % loss and 40 ms delay
#     on the host's link: the picture keeps moving (the controller's frame
#     rate at least half of the clear link's, both from the summaries of its
#     playbacks in its log), and lost frames are made good by key frames
#     (the summary counts those that came after losses);
#   - the standard path when the host's `videoEngine` is "webrtc": the
#     picture comes as a WebRTC track.
# This kernel has no netem: the host's link to the hub goes through a relay
# in user space (lossy_link.py), which adds the loss and the delay when told.
#
#   video_links.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

corvane=${1:?path to corvane}
server=${2:?path to corvane-server}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/harness.sh"
source "$here/picture.sh"
source "$here/installations.sh"
harness_require xdotool import convert animate openssl python3
[ -x "$corvane" ] || skip "corvane is not built: $corvane"
[ -x "$server" ] || skip "corvane-server is not built: $server"

# The interpreter itself, not a wrapper script: the relay's signal must reach it.
python=$(python3 -c 'import sys; print(sys.executable)')
watch_seconds=15
settings='"matrixIntro": false, "askOnClose": false, "closeToTray": false'

harness_start

step "putting the host's link through the relay"
# "va" is the host's end in the hub (netns.sh); the relay joins it to the
# bridge through a new pair la/lb.
ip -n "$tag-hub" link set va nomaster
ip -n "$tag-hub" link add la type veth peer name lb
ip -n "$tag-hub" link set lb master br0
for link in va la lb; do
  ip -n "$tag-hub" link set "$link" up
done
# Every sender whose frames the relay reads hands them over whole.
for end in "$tag-a eth0" "$tag-b eth0" "$tag-hub br0"; do
  read -r ns dev <<<"$end"
  ip netns exec "$ns" "$python" "$here/lossy_link.py" checksums-off "$dev" ||
    fail "cannot turn off the checksum offload of $dev in $ns"
done
spawn "$tag-hub" "$work/relay.log" "$python" "$here/lossy_link.py" relay va la 5 40
relay=${pids[-1]}
wait_for 10 grep -q relaying "$work/relay.log" || fail "the relay did not start" relay.log

start_server

step "preparing both installations"
prepare_installation a 1920x1080 "{\"autoAccept\": true, $settings}"
prepare_installation b 1280x800 "{\"autoAccept\": false, $settings}"

step "a moving picture on the host's display"
# A yellow bar that crosses a blue field, about 14 pictures a second, left
# of x = 820 where the host's own window goes.
for i in $(seq 0 11); do
  convert -size 640x360 xc:'#3060c0' -fill '#e0c020' -draw "rectangle $((i * 50)),40 $((i * 50 + 89)),319" \
    "$work/frame-$(printf %02d "$i").png"
done
spawn "$tag-a" "$work/animate.log" env DISPLAY="${display[a]}" animate -delay 7 -loop 0 -geometry +40+40 \
  "$work"/frame-*.png

# start_host: the host's application, registered and with its window aside;
# sets $host_id and $host_pid.
start_host() {
  run_corvane a
  host_pid=${pids[-1]}
  wait_for 30 registered a || fail "the host got no client ID from the server" corvane-a.log "$(app_log a)"
  host_id=$(client_id a)
  move_app_window a 820 || fail "the host's window is not on its screen" corvane-a.log
}

# new_lines HOST FROM: the lines of that installation's log after line FROM.
new_lines() { tail -n +$(($2 + 1)) "$work/$(app_log "$1")" 2>/dev/null; }
line_count() {
  local file=$work/$(app_log "$1")
  if [ -f "$file" ]; then wc -l <"$file"; else echo 0; fi
}
# logged_since HOST FROM PATTERN. grep reads to the end: with -q it could
# stop tail early, which pipefail would count as a failure.
logged_since() { new_lines "$1" "$2" | grep "$3" >/dev/null; }
exited() { ! kill -0 "$1" 2>/dev/null; }

# The moving bar on the controller's screen.
controller_shows_bar() {
  screenshot "${display[b]}" "$tag-b" "$work/controller.png" && colour_box "$work/controller.png" '#e0c020' >/dev/null
}

# watch_session NAME READY [CHECK...]: the controller connects, waits for the
# log line READY (and for CHECK to succeed), watches the picture for
# $watch_seconds and quits (its session ends with it, on the own path with
# the playback's summary). Sets $controller_from and $host_from to where
# this session's lines begin in the two logs.
watch_session() {
  local name=$1 ready=$2
  shift 2
  controller_from=$(line_count b)
  host_from=$(line_count a)
  run_corvane b "--connect=$host_id"
  local controller=${pids[-1]}
  wait_for 60 logged_since b "$controller_from" "$ready" ||
    fail "$name: the controller did not log \"$ready\"" "$(app_log b)" "$(app_log a)"
  if [ "$#" -gt 0 ]; then
    wait_for 30 "$@" || fail "$name: $* failed" "$(app_log b)" "$(app_log a)"
  fi
  sleep "$watch_seconds"
  kill -TERM "$controller"
  wait_for 20 exited "$controller" || fail "$name: the controller did not quit" "$(app_log b)"
}

# summary NAME: the own path's summary of the last session, checked that it
# came over the own path; sets $fps, $lost and $recovered from it.
summary() {
  logged_since a "$host_from" "Свой видеотракт: 1920×1080" ||
    fail "$1: the host did not send over its own video path" "$(app_log a)"
  local line
  line=$(new_lines b "$controller_from" | grep "Видео: итог за" | tail -n 1) || true
  [[ $line =~ \(([0-9.]+)\ fps\),\ потеряно\ ([0-9]+),.*после\ потерь\ ([0-9]+) ]] ||
    fail "$1: no summary of the playback in the controller's log" "$(app_log b)"
  fps=${BASH_REMATCH[1]} lost=${BASH_REMATCH[2]} recovered=${BASH_REMATCH[3]}
  log "$1: ${line#*Видео: }"
}

step "starting the host (auto-accept)"
start_host

step "own video path on the clear link"
watch_session "clear link" "Свой видеотракт: декодер готов" controller_shows_bar
summary "clear link"
clear_fps=$fps
awk -v f="$fps" 'BEGIN { exit !(f >= 5) }' ||
  fail "the picture barely moved on the clear link ($fps fps)" "$(app_log b)" "$(app_log a)"

step "own video path with 5 % loss and 40 ms delay on the host's link"
kill -USR1 "$relay"
watch_session "lossy link" "Свой видеотракт: декодер готов"
kill -USR1 "$relay"
summary "lossy link"
awk -v f="$fps" -v c="$clear_fps" 'BEGIN { exit !(2 * f >= c) }' ||
  fail "the picture slowed from $clear_fps to $fps fps on the lossy link" "$(app_log b)" "$(app_log a)"
wait_for 5 grep -q "clear again" "$work/relay.log" || fail "the relay did not switch back" relay.log
dropped=$(sed -n 's/^clear again: dropped \([0-9]*\) .*/\1/p' "$work/relay.log" | tail -n 1)
log "lossy link: the relay $(tail -n 1 "$work/relay.log")"
[ "${dropped:-0}" -gt 0 ] || fail "the relay dropped nothing on the lossy link" relay.log
# A frame that misses a chunk, never arrives or comes after a newer one is
# lost, and the key frame the controller then asks for makes the picture
# whole again.
[ "$lost" -eq 0 ] || [ "$recovered" -gt 0 ] ||
  fail "no key frame made good the $lost lost frames" "$(app_log b)" "$(app_log a)"

step "the standard path when the host's videoEngine is \"webrtc\""
kill -TERM "$host_pid"
wait_for 20 exited "$host_pid" || fail "the host did not quit" "$(app_log a)"
# A new ID shows when the host is back at the server.
rm -f "$work/a/data/client_id.txt"
printf '%s\n' "{\"autoAccept\": true, \"videoEngine\": \"webrtc\", $settings}" >"$work/a/data/settings.json"
start_host
watch_session "standard path" "Получена дорожка: video" controller_shows_bar
! logged_since a "$host_from" "Свой видеотракт:" || fail "the host used its own video path" "$(app_log a)"
log "scenario passed"
