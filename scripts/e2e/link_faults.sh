#!/usr/bin/env bash
# A session on the standard video path (the host's `videoEngine` is
# "webrtc") through the faults of a real deployment, between two
# installations on the two-host harness, while the host's display shows a
# moving picture:
#   - 5 % loss and 80 ms delay on the host's link: the session connects, the
#     picture keeps moving and typed text arrives whole and in order;
#   - corvane-server restarted during the session: the session goes on
#     (picture and input), both installations register again with their IDs;
#   - the host's link cut for 30 s: both sides end the session within the
#     silence limit, and once the link is back a new session connects.
# The host's link goes through the relay of links.sh.
#
#   link_faults.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/scenario.sh" "$@"
scenario_require xdotool import convert animate display xev stdbuf openssl python3

settings='"matrixIntro": false, "askOnClose": false, "closeToTray": false'
# The silence limit of a session whose partner has spoken, and how often it
# is checked.
silence_limit=10 check_interval=2

harness_start
relay_host_link 5 80
start_server

step "preparing both installations"
prepare_installation a 1920x1080 "{\"autoAccept\": true, \"videoEngine\": \"webrtc\", $settings}"
prepare_installation b 1280x800 "{\"autoAccept\": false, $settings}"

step "the host's desktop: a moving picture, a magenta patch and a test window"
show_moving_bar
# The magenta patch is bare desktop: a click there reaches no window.
convert -size 1920x1080 xc:black -fill '#ff00ff' -draw 'rectangle 500,480 699,679' "$work/desktop.png"
ip netns exec "$tag-a" env DISPLAY="${display[a]}" display -window root "$work/desktop.png" \
  >"$work/desktop.log" 2>&1 || true
spawn "$tag-a" "$work/probe.log" env DISPLAY="${display[a]}" stdbuf -oL \
  xev -name corvane-e2e-probe -geometry 400x260+40+440 -event keyboard
host_x() { ip netns exec "$tag-a" env DISPLAY="${display[a]}" xdotool "$@"; }
wait_for 10 host_x search --name corvane-e2e-probe >/dev/null || fail "the test window did not open" probe.log

step "starting the host (auto-accept) and the controller"
run_corvane a
wait_for 30 registered a || fail "the host got no client ID from the server" corvane-a.log "$(app_log a)"
host_id=$(client_id a)
move_app_window a 820 || fail "the host's window is not on its screen" corvane-a.log

# connect_controller NAME: a controller that connects to the host with
# --connect and shows the moving picture; sets $controller_pid and
# $controller_from (where its lines begin in its log).
connect_controller() {
  controller_from=$(line_count b)
  run_corvane b "--connect=$host_id"
  controller_pid=${pids[-1]}
  wait_for 60 logged_since b "$controller_from" "Получена дорожка: video" ||
    fail "$1: no video track came to the controller" "$(app_log b)" "$(app_log a)" relay.log
  wait_for 30 controller_shows_bar ||
    fail "$1: the controller's window does not show the host's picture" "$(app_log b)" "$(app_log a)"
  bar_moves || fail "$1: the picture on the controller's screen stands still" "$(app_log b)" "$(app_log a)"
}

# The keys the test window saw pressed, as one word.
typed() {
  awk '/^KeyPress/ { k = 1; next }
       k && /keysym/ { sub(/.*keysym 0x[0-9a-f]+, /, ""); sub(/\).*/, ""); printf "%s", $0; k = 0 }' "$work/probe.log"
}
# type_on_controller WORD: a click on the magenta patch of the picture, then
# the word, typed; the test window on the host must have seen all it was
# typed so far ($typed_so_far), in order.
typed_so_far=""
type_on_controller() {
  typed_so_far+=$1
  # The keyboard goes where the host's user left it: on the test window
  # (the host's own window takes it when a session begins).
  host_x search --name corvane-e2e-probe windowfocus
  screenshot "${display[b]}" "$tag-b" "$work/controller.png"
  local box w h x y
  box=$(colour_box "$work/controller.png" '#ff00ff') || fail "no magenta patch on the controller's screen"
  read -r w h x y <<<"$box"
  ip netns exec "$tag-b" env DISPLAY="${display[b]}" xdotool mousemove $((x + w / 2)) $((y + h / 2)) sleep 0.3 \
    click 1 sleep 0.3 type --delay 120 "$1"
  typed_all() { [ "$(typed)" = "$typed_so_far" ]; }
  wait_for 20 typed_all ||
    fail "the host's test window got keys \"$(typed)\", not \"$typed_so_far\"" probe.log "$(app_log a)" "$(app_log b)"
}

step "a session with 5 % loss and 80 ms delay on the host's link"
kill -USR1 "$relay"
wait_for 5 grep -q impaired "$work/relay.log" || fail "the relay did not impair the link" relay.log
connect_controller "lossy link"
controller_id=$(client_id b)
type_on_controller corvane
kill -USR1 "$relay"
wait_for 5 grep -q "clear again" "$work/relay.log" || fail "the relay did not switch back" relay.log
log "lossy link: the relay $(grep "clear again" "$work/relay.log" | tail -n 1)"

step "restarting corvane-server during the session"
# ids_registered HOST: how often that installation registered with its ID.
ids_registered() { grep -c "Мой ID: $2\$" "$work/$(app_log "$1")" || true; }
host_registrations=$(ids_registered a "$host_id")
controller_registrations=$(ids_registered b "$controller_id")
declare -A before_restart=([a]=$(line_count a) [b]=$(line_count b))
kill -TERM "$server_pid"
wait_for 20 exited "$server_pid" || fail "corvane-server did not stop" server.log
# Both notice that the server is gone before it comes back.
for host in a b; do
  wait_for 20 logged_since "$host" "${before_restart[$host]}" "Нет связи. Повтор через" ||
    fail "installation $host did not notice that the server went away" "$(app_log "$host")"
done
run_server server-again.log
again() { [ "$(ids_registered "$1" "$2")" -gt "$3" ]; }
wait_for 30 again a "$host_id" "$host_registrations" ||
  fail "the host did not register again with its ID $host_id" "$(app_log a)" server-again.log
wait_for 30 again b "$controller_id" "$controller_registrations" ||
  fail "the controller did not register again with its ID $controller_id" "$(app_log b)" server-again.log
! grep -v -e "Мой ID: $host_id\$" "$work/$(app_log a)" | grep -q "Мой ID:" || fail "the host got another ID" "$(app_log a)"
! grep -v -e "Мой ID: $controller_id\$" "$work/$(app_log b)" | grep -q "Мой ID:" ||
  fail "the controller got another ID" "$(app_log b)"
exited "$controller_pid" && fail "the controller quit" "$(app_log b)"
bar_moves || fail "the picture stood still after the server's restart" "$(app_log b)" "$(app_log a)"
type_on_controller again

step "cutting the host's link for 30 s"
host_from=$(line_count a)
controller_from=$(line_count b)
kill -USR2 "$relay"
cut_at=$SECONDS
wait_for 5 grep -q "^cut" "$work/relay.log" || fail "the relay did not cut the link" relay.log
# Either side: the session ended for silence, within the limit and the
# check's interval (and a second for the reaction).
ended_for_silence() { logged_since "$1" "$2" "Партнёр не отвечает: пульс пропал — закрываю сессию"; }
wait_for $((silence_limit + check_interval + 1)) ended_for_silence b "$controller_from" ||
  fail "the controller did not end the session for silence" "$(app_log b)"
log "the controller ended the session after $((SECONDS - cut_at)) s"
wait_for $((silence_limit + check_interval + 1 - (SECONDS - cut_at))) ended_for_silence a "$host_from" ||
  fail "the host did not end the session for silence" "$(app_log a)"
log "the host ended the session after $((SECONDS - cut_at)) s"
left=$((30 - (SECONDS - cut_at)))
[ "$left" -le 0 ] || sleep "$left"
kill -USR2 "$relay"
wait_for 5 grep -q "joined again" "$work/relay.log" || fail "the relay did not join the link again" relay.log

step "a new session once the link is back"
# The host gave up its connection to the server during the cut; it is
# reachable again once it has registered anew.
wait_for 40 logged_since a "$host_from" "Мой ID: $host_id\$" ||
  fail "the host did not register again after the cut" "$(app_log a)"
log "the host registered again $((SECONDS - cut_at - 30)) s after the link was back"
kill -TERM "$controller_pid"
wait_for 20 exited "$controller_pid" || fail "the controller did not quit" "$(app_log b)"
connect_controller "after the cut"
type_on_controller new
log "scenario passed"
