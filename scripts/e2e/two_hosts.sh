#!/usr/bin/env bash
# Two Corvane installations as two hosts on one machine, and the remote
# control scenario between them:
#   - network namespaces <tag>-a (host) and <tag>-b (controller) behind a
#     bridge in <tag>-hub, where corvane-server listens with a private CA
#     and a certificate for the hub's address;
#   - per installation its own Xvfb, data folder and Documents folder
#     (CORVANE_DATA_DIR, CORVANE_DOCUMENTS_DIR) and home folder;
#   - the host accepts automatically, the controller starts with
#     --connect=<host ID>; its window must show the pattern drawn on the
#     host's display, a click and typed text on the controller's picture must
#     reach a test window on the host, a text copied on the controller must
#     paste on the host and back, and ending the session on the controller
#     must end it on both sides.
# Everything is torn down on exit, also when a step fails.
#
#   two_hosts.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/scenario.sh" "$@"
scenario_require xdotool xclip import convert identify display xev stdbuf openssl tesseract python3

harness_start
start_server

step "preparing both installations (display, folders, settings)"
# The host's screen is wider: its own window stands on the right, the
# pattern and the test window on the left.
declare -A screen_size=([a]=1920x1080 [b]=1280x800)
for host in a b; do
  auto=false
  [ "$host" = a ] && auto=true
  # Only the keys that matter here; the rest keep their defaults. English,
  # so that the notices can be read off the screen.
  prepare_installation "$host" "${screen_size[$host]}" \
    "{\"autoAccept\": $auto, \"matrixIntro\": false, \"askOnClose\": false, \"closeToTray\": false, \"language\": \"en\"}"
done
log "host a on ${display[a]}, controller b on ${display[b]}"

# The host's desktop: blue, a yellow block, a green band and a magenta
# marker whose place and size tell where and how large the controller shows
# the picture; all of it left of x = 820, where the host's own window goes.
blue="48 96 192" yellow="224 192 32" green="32 160 64"
marker_x=160 marker_y=100 marker_w=320 marker_h=200
probe_x=40 probe_y=440 probe_w=400 probe_h=260
host_window_x=820

step "drawing the pattern on the host's display"
convert -size "${screen_size[a]}" xc:'#3060c0' -fill '#e0c020' -draw 'rectangle 520,100 799,399' \
  -fill '#20a040' -draw 'rectangle 0,760 799,1079' \
  -fill '#ff00ff' -draw "rectangle $marker_x,$marker_y $((marker_x + marker_w - 1)),$((marker_y + marker_h - 1))" \
  "$work/pattern.png"
# Sets the root window's background and exits (with status 1 on Xvfb).
ip netns exec "$tag-a" env DISPLAY="${display[a]}" display -window root "$work/pattern.png" \
  >"$work/pattern.log" 2>&1 || true
screenshot "${display[a]}" "$tag-a" "$work/host.png" &&
  [ "$(colour_box "$work/host.png" '#ff00ff')" = "$marker_w $marker_h $marker_x $marker_y" ] ||
  fail "the host's display does not show the pattern" pattern.log

step "starting the host (auto-accept) and waiting for its ID"
run_corvane a
wait_for 30 registered a || fail "the host got no client ID from the server" corvane-a.log "$(app_log a)" server.log
host_id=$(client_id a)
log "host ID $host_id"
# Its window to the right, so that the pattern stays in sight.
move_app_window a "$host_window_x" || fail "the host's window is not on its screen" corvane-a.log
host_x() { ip netns exec "$tag-a" env DISPLAY="${display[a]}" xdotool "$@"; }

step "starting the controller with --connect=$host_id"
run_corvane b "--connect=$host_id"
wait_for 30 registered b || fail "the controller got no client ID from the server" corvane-b.log "$(app_log b)" server.log
controller_id=$(client_id b)
[ "$controller_id" != "$host_id" ] || fail "both installations got the same ID $host_id"
log "controller ID $controller_id"

step "waiting for the host's picture in the controller's window"
controller_shows_marker() {
  screenshot "${display[b]}" "$tag-b" "$work/controller.png" || return 1
  marker=$(colour_box "$work/controller.png" '#ff00ff') || return 1
  local w h
  read -r w h _ <<<"$marker"
  # The whole marker in the host's proportions, not a partly drawn frame.
  awk -v w="$w" -v h="$h" -v mw="$marker_w" -v mh="$marker_h" \
    'BEGIN { r = (w / mw) / (h / mh); exit !(w > 20 && r > 0.95 && r < 1.05) }'
}
wait_for 90 controller_shows_marker ||
  fail "the controller's window does not show the host's desktop" corvane-b.log corvane-a.log "$(app_log b)" "$(app_log a)"
read -r mw mh mx my <<<"$marker"
# to_controller X Y: where host pixel (X, Y) shows on the controller's screen.
to_controller() {
  awk -v x="$1" -v y="$2" -v mw="$mw" -v mh="$mh" -v mx="$mx" -v my="$my" \
    -v w="$marker_w" -v h="$marker_h" -v x0="$marker_x" -v y0="$marker_y" \
    'BEGIN { sx = mw / w; sy = mh / h; printf "%d %d\n", mx + (x - x0) * sx + 0.5, my + (y - y0) * sy + 0.5 }'
}
log "marker at ${mw}x${mh}+${mx}+${my} on the controller"
# The default way: the host's own video path, shown by the controller's decoder.
grep -q "Свой видеотракт: 1920×1080" "$work/$(app_log a)" &&
  grep -q "Свой видеотракт: декодер готов" "$work/$(app_log b)" ||
  fail "the picture did not come over the own video path" "$(app_log a)" "$(app_log b)"
# The rest of the picture matches the pattern too.
for sample in "660 250 $yellow" "400 900 $green" "640 600 $blue" "100 350 $blue"; do
  read -r sx sy r g b <<<"$sample"
  read -r cx cy <<<"$(to_controller "$sx" "$sy")"
  seen=$(colour_at "$work/controller.png" "$cx" "$cy")
  near "$seen" "$r $g $b" 48 ||
    fail "host pixel ($sx, $sy) shows as ($seen) at ($cx, $cy) on the controller, not ($r $g $b)" corvane-b.log
done

step "opening a test window on the host"
spawn "$tag-a" "$work/probe.log" env DISPLAY="${display[a]}" stdbuf -oL \
  xev -name corvane-e2e-probe -geometry "${probe_w}x${probe_h}+$probe_x+$probe_y" -event keyboard -event button
wait_for 10 host_x search --name corvane-e2e-probe >/dev/null || fail "the test window did not open" probe.log
# The keyboard goes where the host's user left it: on the test window.
host_x search --name corvane-e2e-probe windowfocus

step "clicking and typing on the controller's picture"
read -r click_x click_y <<<"$(to_controller $((probe_x + probe_w / 2)) $((probe_y + probe_h / 2)))"
ip netns exec "$tag-b" env DISPLAY="${display[b]}" xdotool mousemove "$click_x" "$click_y" sleep 0.3 \
  click 1 sleep 0.5 type --delay 120 corvane
# The keys the test window saw pressed, as one word.
typed() {
  awk '/^KeyPress/ { k = 1; next }
       k && /keysym/ { sub(/.*keysym 0x[0-9a-f]+, /, ""); sub(/\).*/, ""); printf "%s", $0; k = 0 }' "$work/probe.log"
}
probe_saw_all() { grep -q "^ButtonPress" "$work/probe.log" && [ "$(typed)" = corvane ]; }
wait_for 15 probe_saw_all || true
grep -q "^ButtonPress" "$work/probe.log" || fail "the click did not reach the host's test window" probe.log corvane-a.log "$(app_log a)" "$(app_log b)"
[ "$(typed)" = corvane ] || fail "the host's test window got keys \"$(typed)\", not \"corvane\"" probe.log "$(app_log a)" "$(app_log b)"
# The host's pointer went where the controller clicked.
eval "$(host_x getmouselocation --shell)"
awk -v x="$X" -v y="$Y" -v px="$probe_x" -v py="$probe_y" -v w="$probe_w" -v h="$probe_h" \
  'BEGIN { cx = px + w / 2; cy = py + h / 2; exit !((x - cx) ^ 2 < 100 && (y - cy) ^ 2 < 100) }' ||
  fail "the host's pointer is at ($X, $Y), not at the centre of the test window" "$(app_log a)"

step "copying a text on the controller and pasting it on the host, and back"
# clip HOST ARGS...: xclip on the CLIPBOARD of that installation's display. A
# copying xclip stays behind as the owner until another program takes over
# (or the display goes away at the end).
clip() {
  local host=$1
  shift
  ip netns exec "$tag-$host" env DISPLAY="${display[$host]}" xclip -selection clipboard "$@"
}
pastes() { [ "$(clip "$1" -o 2>/dev/null)" = "$2" ]; }
printf 'Copied on the controller: 1 2 3' | clip b -i >/dev/null 2>&1
wait_for 10 pastes a 'Copied on the controller: 1 2 3' ||
  fail "the host's clipboard holds \"$(clip a -o 2>&1)\", not the controller's text" "$(app_log a)" "$(app_log b)"
printf 'Copied on the host: äöü' | clip a -i >/dev/null 2>&1
wait_for 10 pastes b 'Copied on the host: äöü' ||
  fail "the controller's clipboard holds \"$(clip b -o 2>&1)\", not the host's text" "$(app_log a)" "$(app_log b)"

step "ending the session on the controller"
screenshot "${display[b]}" "$tag-b" "$work/controller.png"
# The end button is in the title bar, above the picture.
read -r _ picture_top <<<"$(to_controller 0 0)"
convert "$work/controller.png" -crop "${screen_size[b]%x*}x$picture_top+0+0" +repage "$work/title-bar.png"
end_box=$(colour_box "$work/title-bar.png" '#d32f2f') || fail "no end button on the controller's screen" corvane-b.log
read -r ew eh ex ey <<<"$end_box"
# The notices show for 3.5 s: both screens are filmed from the click on,
# then read.
film() {
  local host=$1 i=0 until=$((SECONDS + 6))
  # Uncompressed, to take as many pictures as possible.
  while [ "$SECONDS" -lt "$until" ]; do
    i=$((i + 1))
    screenshot "${display[$host]}" "$tag-$host" "$work/film-$host-$(printf %03d $i).ppm" || true
  done
}
film a & film_a=$!
film b & film_b=$!
ip netns exec "$tag-b" env DISPLAY="${display[b]}" xdotool mousemove $((ex + ew / 2)) $((ey + eh / 2)) click 1
wait "$film_a" "$film_b"
# notice_text HOST: the text around every notice seen on that screen, once
# per different picture. The box of the notice's colour takes in the home
# screen's panels too; the reader copes with that.
notice_text() {
  local shot sum box seen=" "
  for shot in "$work"/film-"$1"-*.ppm; do
    sum=$(identify -format '%#' "$shot" 2>/dev/null) || continue
    [[ $seen == *" $sum "* ]] && continue
    seen+="$sum "
    box=$(colour_box "$shot" '#2d3140' 1%) || continue
    read -r w h x y <<<"$box"
    convert "$shot" -crop "${w}x${h}+$x+$y" +repage -resize 300% -negate "$work/notice.png" &&
      tesseract "$work/notice.png" - 2>/dev/null | tr '\n' ' '
    echo
  done
}
# shows_notice FILE ID PHRASE...: a line of FILE reads PHRASE with an ID in
# place of "{id}" that is the given one, or one character off it (the reader
# sometimes doubles or drops a digit).
shows_notice() {
  python3 - "$@" <<'PY'
import re, sys
path, want, phrases = sys.argv[1], sys.argv[2], sys.argv[3:]
def near(a, b):
    if abs(len(a) - len(b)) > 1:
        return False
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1] <= 1
text = open(path, encoding="utf-8", errors="replace").read()
for phrase in phrases:
    pattern = re.escape(phrase).replace(re.escape("{id}"), r"([0-9 ]+)")
    for match in re.finditer(pattern, text):
        if near(match.group(1).replace(" ", ""), want):
            sys.exit(0)
sys.exit(1)
PY
}
# The controller shows that its session ended. The host learns it from the
# controller's "bye": it ends its session (log line), and its notice of the
# end is at once replaced by the one that the partner went away.
notice_text b >"$work/notices-b.log"
shows_notice "$work/notices-b.log" "$host_id" "Session with {id} ended" ||
  fail "the controller did not show \"Session with $host_id ended\"" notices-b.log "$(app_log b)" corvane-b.log
grep -q "Партнёр $controller_id завершил сессию" "$work/$(app_log a)" ||
  fail "the host did not end its session with $controller_id" "$(app_log a)" corvane-a.log
notice_text a >"$work/notices-a.log"
shows_notice "$work/notices-a.log" "$controller_id" "Session with {id} ended" "Peer {id} is offline" ||
  fail "the host showed no notice of the end of the session with $controller_id" notices-a.log "$(app_log a)"
log "scenario passed"
