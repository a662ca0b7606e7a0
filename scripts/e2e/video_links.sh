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
# The host's link goes through the relay of links.sh, which adds the loss
# and the delay when told.
#
#   video_links.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/scenario.sh" "$@"
scenario_require xdotool import convert animate openssl python3

watch_seconds=15
settings='"matrixIntro": false, "askOnClose": false, "closeToTray": false'

harness_start

relay_host_link 5 40

start_server

step "preparing both installations"
prepare_installation a 1920x1080 "{\"autoAccept\": true, $settings}"
prepare_installation b 1280x800 "{\"autoAccept\": false, $settings}"

step "a moving picture on the host's display"
show_moving_bar

# start_host: the host's application, registered and with its window aside;
# sets $host_id and $host_pid.
start_host() {
  run_corvane a
  host_pid=${pids[-1]}
  wait_for 30 registered a || fail "the host got no client ID from the server" corvane-a.log "$(app_log a)"
  host_id=$(client_id a)
  move_app_window a 820 || fail "the host's window is not on its screen" corvane-a.log
}

# watch_session NAME READY [CHECK...]: the controller connects, waits for the
# log line READY (and for CHECK to succeed), watches the picture for
# $watch_seconds and quits (its session ends with it, on the own path with
# the playback's summary). Sets $controller_from and $host_from to where
# this session's lines begin in the two logs.
# before_quit: a command watch_session runs after watching, before the
# controller quits (empty: none); the picture then has $settle_seconds to
# become whole again before the summary is written.
before_quit=""
settle_seconds=2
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
  if [ -n "$before_quit" ]; then
    $before_quit
    sleep "$settle_seconds"
  fi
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
# The link clears before the controller quits: a frame lost in the last
# moments would otherwise end the session before its key frame came.
end_loss() { kill -USR1 "$relay"; }
kill -USR1 "$relay"
before_quit=end_loss
watch_session "lossy link" "Свой видеотракт: декодер готов"
before_quit=""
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
