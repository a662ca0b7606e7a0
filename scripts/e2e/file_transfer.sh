#!/usr/bin/env bash
# A 50 MiB file of random bytes through the file manager screen between two
# installations on the two-host harness, driven with xdotool as a user with
# a keyboard would:
#   - the controller connects, its user clicks the folder button of the
#     session screen; in the file manager the keyboard opens the host's
#     "inbox" in the remote pane and the local "outgoing" folder, selects
#     upload.bin and copies it over with F5: the host's copy must be complete
#     (size and SHA-256);
#   - then the same file is selected on the host's side and copied back into
#     the local "returned" folder; all three copies must have one SHA-256.
# What the screen shows is read from its colours: the selection's tint, the
# folder and ".." icons of a pane. The time and throughput of both
# directions are logged (figures, not limits).
#
#   file_transfer.sh <corvane> <corvane-server>
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/scenario.sh" "$@"
scenario_require xdotool import convert openssl sha256sum

size=$((50 * 1024 * 1024))
settings='"matrixIntro": false, "askOnClose": false, "closeToTray": false, "language": "en"'

harness_start
start_server

step "preparing both installations and the folders"
prepare_installation a 1280x800 "{\"autoAccept\": true, $settings}"
prepare_installation b 1280x800 "{\"autoAccept\": false, $settings}"
outgoing=$work/b/home/outgoing returned=$work/b/home/returned inbox=$work/a/home/inbox
mkdir -p "$outgoing" "$returned" "$inbox"
head -c "$size" /dev/urandom >"$outgoing/upload.bin"
sha_sent=$(sha256sum <"$outgoing/upload.bin")

step "starting the host (auto-accept) and the controller"
run_corvane a
wait_for 30 registered a || fail "the host got no client ID from the server" corvane-a.log "$(app_log a)" server.log
host_id=$(client_id a)
run_corvane b "--connect=$host_id"
wait_for 30 registered b || fail "the controller got no client ID from the server" corvane-b.log "$(app_log b)" server.log

step "waiting for the session's data channel"
wait_for 60 grep -q "Канал данных открыт" "$work/$(app_log b)" ||
  fail "the controller's data channel did not open" "$(app_log b)" "$(app_log a)"

# xd ARGS...: xdotool on the controller's display.
xd() { ip netns exec "$tag-b" env DISPLAY="${display[b]}" xdotool "$@"; }
shot() { screenshot "${display[b]}" "$tag-b" "$work/controller.png"; }

step "opening the file manager with the folder button of the session screen"
# The title bar's buttons stand in a row that ends with the red end button:
# the folder button is the third icon to its left (then upload, input log).
end_button() { shot && end_box=$(colour_box "$work/controller.png" '#d32f2f'); }
wait_for 30 end_button || fail "no end button on the controller's screen" corvane-b.log
read -r _ eh ex ey <<<"$end_box"
# The light icons left of it, as runs of columns (x from, x to), right to left.
icon_runs() {
  convert "$work/controller.png" -crop "${ex}x${eh}+0+$ey" +repage -fuzz 15% -fill white -opaque '#e0e0e0' \
    -fill black +opaque white -scale "${ex}x1!" -depth 8 txt:- |
    awk -F'[,:( ]+' 'NR > 1 { bright[$1] = ($3 > 0) }
      END { for (x = 0; x < '"$ex"'; x++) if (bright[x]) { if (x > last + 3) { if (from != "") print from, last; from = x } last = x }
            if (from != "") print from, last }' | tac
}
mapfile -t runs < <(icon_runs)
[ "${#runs[@]}" -ge 3 ] || fail "the title bar shows ${#runs[@]} icons left of the end button, not at least 3"
read -r from to <<<"${runs[2]}"
xd mousemove $(((from + to) / 2)) $((ey + eh / 2)) click 1
# Opened when the end button went: the file manager covers the session screen.
no_end_button() { ! end_button; }
wait_for 10 no_end_button || fail "the folder button did not open the file manager" "$(app_log b)"

# What the panes show, by colour: a pane is the half of the window on its
# side of the middle bar, from its first row (the green arrow of "..") down.
# The back button in the screen's title, 40 pixels high, is green too.
read -r wx wy ww wh <<<"$(xd search --onlyvisible --name '^Corvane$' getwindowgeometry --shell |
  awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }')"
up_green='#508c29' folder_blue='#88b6ed' selection_tint='#2c4468'
both_listed() {
  shot && convert "$work/controller.png" -crop "${ww}x$((wh - 40))+$wx+$((wy + 40))" +repage "$work/body.png" &&
    arrows=$(colour_box "$work/body.png" "$up_green" 8%) || return 1
  local w x
  read -r w _ x _ <<<"$arrows"
  [ "$x" -lt $((ww / 2)) ] && [ $((x + w)) -gt $((ww / 2)) ]
}
wait_for 20 both_listed || fail "the file manager does not show both sides' folders" "$(app_log b)" "$(app_log a)"
read -r _ _ _ list_top <<<"$arrows"
list_top=$((wy + 40 + list_top))
# pane_shows SIDE COLOUR: a fresh screenshot shows that colour in that pane's rows.
pane_shows() {
  local x0=$wx
  [ "$1" = remote ] && x0=$((wx + ww / 2 + 40))
  shot && convert "$work/controller.png" -crop "$((ww / 2 - 40))x$((wy + wh - 40 - list_top))+$x0+$list_top" +repage \
    "$work/pane.png" && colour_box "$work/pane.png" "$2" 4% >/dev/null
}
# The selection's tint under the keyboard's cursor (the pane has the keyboard).
selected() { pane_shows "$1" "$selection_tint"; }
# An empty folder: its ".." row and no folder icon.
shows_empty_folder() { pane_shows "$1" "$up_green" && ! colour_box "$work/pane.png" "$folder_blue" 6% >/dev/null; }
local_folder() { [ "$(cat "$work/b/data/last_local_path.txt" 2>/dev/null)" = "$1" ]; }
# pick SIDE NAME: types the name until its row is selected in that pane
# (the pane may still be listing); each try after the pause that starts a
# new search.
pick() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    [ "$try" = 1 ] || log "$2 not selected yet, typing it again"
    xd type --delay 40 "$2"
    xd key space
    sleep 0.6
    selected "$1" && return 0
  done
  return 1
}

step "opening the host's inbox and the local outgoing folder by keyboard"
# No window manager: the keyboard goes to the window it is given to.
xd search --onlyvisible --name '^Corvane$' windowfocus
# The screen opens with the keyboard on the local pane; Tab goes across.
xd key Tab
pick remote inbox || fail "the host's inbox did not get selected in the remote pane" "$(app_log b)"
xd key Return
wait_for 15 shows_empty_folder remote || fail "the remote pane does not show the host's empty inbox" "$(app_log b)" "$(app_log a)"
xd key Tab
pick local outgoing || fail "the local outgoing folder did not get selected" "$(app_log b)"
xd key Return
wait_for 10 local_folder "$outgoing" ||
  fail "the local pane did not open $outgoing (last_local_path.txt: $(cat "$work/b/data/last_local_path.txt" 2>&1))"

# copy_with KEYS DIRECTION TARGET RECEIVER: presses KEYS, which copy
# upload.bin in that DIRECTION, and waits until the receiving installation
# (a or b) began writing TARGET and saved it whole with the sent file's
# SHA-256; logs the time and throughput.
copy_with() {
  local direction=$2 target=$3 receiver=$4 started seconds received
  local -a keys
  read -ra keys <<<"$1"
  received=$work/$(app_log "$receiver")
  saved() { [ "$(stat -c %s "$target" 2>/dev/null)" = "$size" ] && grep -qF "Файл сохранён: $target" "$received"; }
  started=$(date +%s.%N)
  xd key "${keys[@]}"
  wait_for 20 grep -qF "Приём: upload.bin -> $target " "$received" ||
    fail "the $direction did not start" "$(app_log b)" "$(app_log a)"
  wait_for 300 saved ||
    fail "$target holds $(stat -c %s "$target" 2>&1) bytes, not a saved copy of $size" "$(app_log b)" "$(app_log a)"
  seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  [ "$(sha256sum <"$target")" = "$sha_sent" ] || fail "the $direction's copy $target differs from the file sent"
  log "$direction: $size bytes in $seconds s, $(awk -v s="$size" -v t="$seconds" 'BEGIN { printf "%.1f", s / 1048576 / t }') MiB/s"
}

step "uploading upload.bin with F5"
pick local upload || fail "upload.bin did not get selected in the local pane" "$(app_log b)"
copy_with F5 upload "$inbox/upload.bin" a

step "downloading it back into the local returned folder"
# The queue ends when the host acknowledged the whole file; then both
# panes are listed again.
wait_for 30 grep -q "Файл отправлен: upload.bin" "$work/$(app_log b)" ||
  fail "the controller did not finish its send" "$(app_log b)"
xd key Tab
pick remote upload || fail "upload.bin did not get selected in the remote pane" "$(app_log b)"
xd key Tab BackSpace
wait_for 10 local_folder "$work/b/home" || fail "Backspace did not go up to $work/b/home"
pick local returned || fail "the local returned folder did not get selected" "$(app_log b)"
xd key Return
wait_for 10 local_folder "$returned" || fail "the local pane did not open $returned"
# Back to the remote pane, whose selection stayed, and copy it over.
copy_with "Tab F5" download "$returned/upload.bin" b
log "the three copies have one SHA-256: ${sha_sent%% *}"
log "scenario passed"
