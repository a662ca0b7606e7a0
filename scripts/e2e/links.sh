# The host's link through a relay in user space, and a moving picture to
# watch over it; sourced by scenario.sh after harness.sh, picture.sh and
# installations.sh. This kernel has no netem: lossy_link.py adds loss and
# delay, or cuts the link, when told by a signal.

# relay_host_link LOSS_PERCENT DELAY_MS: puts the host's link (host a) to the
# hub through the relay, which starts clear; sets $relay to its process.
relay_host_link() {
  step "putting the host's link through the relay"
  # The interpreter itself, not a wrapper script: the relay's signals must reach it.
  local python
  python=$(python3 -c 'import sys; print(sys.executable)')
  # "va" is the host's end in the hub (netns.sh); the relay joins it to the
  # bridge through a new pair la/lb.
  ip -n "$tag-hub" link set va nomaster
  ip -n "$tag-hub" link add la type veth peer name lb
  ip -n "$tag-hub" link set lb master br0
  local link end ns dev
  for link in va la lb; do
    ip -n "$tag-hub" link set "$link" up
  done
  # Every sender whose frames the relay reads hands them over whole.
  for end in "$tag-a eth0" "$tag-b eth0" "$tag-hub br0"; do
    read -r ns dev <<<"$end"
    ip netns exec "$ns" "$python" "$here/lossy_link.py" checksums-off "$dev" ||
      fail "cannot turn off the checksum offload of $dev in $ns"
  done
  spawn "$tag-hub" "$work/relay.log" "$python" "$here/lossy_link.py" relay va la "$1" "$2"
  relay=${pids[-1]}
  wait_for 10 grep -q relaying "$work/relay.log" || fail "the relay did not start" relay.log
}

# show_moving_bar: a yellow bar that crosses a blue field on the host's
# display, about 14 pictures a second, at (40, 40) and left of x = 820,
# where the host's own window goes.
show_moving_bar() {
  local i
  for i in $(seq 0 11); do
    convert -size 640x360 xc:'#3060c0' -fill '#e0c020' -draw "rectangle $((i * 50)),40 $((i * 50 + 89)),319" \
      "$work/frame-$(printf %02d "$i").png"
  done
  spawn "$tag-a" "$work/animate.log" env DISPLAY="${display[a]}" animate -delay 7 -loop 0 -geometry +40+40 \
    "$work"/frame-*.png
}

# The moving bar on the controller's screen; its box goes to $bar.
controller_shows_bar() {
  screenshot "${display[b]}" "$tag-b" "$work/controller.png" &&
    bar=$(colour_box "$work/controller.png" '#e0c020')
}

# bar_moves: the bar on the controller's screen stands in at least three
# places within about three seconds: the picture keeps coming.
bar_moves() {
  local places=" " i
  for i in $(seq 1 12); do
    if controller_shows_bar && [[ $places != *" ${bar// /,} "* ]]; then
      places+="${bar// /,} "
    fi
    sleep 0.25
  done
  [ "$(wc -w <<<"$places")" -ge 3 ]
}
