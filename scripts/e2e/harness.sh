# The two-host harness, sourced by scenarios: namespaces, virtual displays,
# installation folders, background processes, and a teardown that runs on
# every exit. A scenario calls harness_require, then harness_start, and may
# then use step, spawn, start_display and fail; $tag, $hub_ip, $work are set.
# Exit codes: 0 passed, 1 failed, 77 cannot run here (reason on stderr).
# CORVANE_E2E_KEEP=1 keeps the work folder (logs, screenshots) afterwards.

current_step="setting up"
fail_logs=()

skip() { echo "SKIP: $*" >&2; exit 77; }
log() { echo "[e2e] $*" >&2; }
# Names the step that runs now; a failure message names it.
step() { current_step=$*; log "step (${SECONDS} s): $*"; }
# fail MESSAGE [LOG...]: the teardown prints the tails of the given logs
# (paths relative to $work), or of every log when none is given.
fail() {
  echo "FAIL in step \"$current_step\": $1" >&2
  shift
  fail_logs=("$@")
  exit 1
}

harness_require() {
  [ "$(id -u)" = 0 ] || skip "network namespaces need root"
  command -v ip >/dev/null || skip "iproute2 is missing"
  local tool
  for tool in Xvfb "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/packages.txt)"
  done
}

harness_start() {
  # A tag and subnet of our own, so parallel runs never meet.
  octet=$(( ($$ % 200) + 20 ))
  tag="${CORVANE_E2E_TAG:-cve2e$$}"
  work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-e2e.XXXXXX")
  pids=()
  trap harness_teardown EXIT
  trap 'exit 1' INT TERM
  "$here/netns.sh" up "$tag" "$octet"
  hub_ip="10.231.$octet.1"
}

harness_teardown() {
  local status=$?
  local pid
  for pid in "${pids[@]}"; do
    # "ip netns exec" replaces itself with the command, so this is the process.
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  "$here/netns.sh" down "$tag"
  if [ "$status" != 0 ] && [ -d "$work" ]; then
    harness_print_logs
  fi
  if [ -n "${CORVANE_E2E_KEEP:-}" ]; then
    echo "kept for a look: $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}

# Keeps what explains a failure next to the exit message.
harness_print_logs() {
  local f files=()
  if [ "${#fail_logs[@]}" -gt 0 ]; then
    for f in "${fail_logs[@]}"; do files+=("$work/$f"); done
  else
    for f in "$work"/*.log "$work"/*/Documents/Corvane/corvane.log; do
      [ -f "$f" ] && files+=("$f")
    done
  fi
  for f in "${files[@]}"; do
    if [ -f "$f" ]; then
      echo "---- last lines of ${f#"$work"/}" >&2
      tail -n 40 "$f" >&2
    else
      echo "---- ${f#"$work"/}: no such file" >&2
    fi
  done
}

# Runs a command in the background inside a namespace and remembers it.
spawn() {
  local ns=$1 logfile=$2
  shift 2
  ip netns exec "$ns" "$@" >"$logfile" 2>&1 &
  pids+=($!)
}

# start_display NAMESPACE VARIABLE [WIDTHxHEIGHT]: an Xvfb inside the
# namespace (1280x800 unless given); its display (":N") goes to the variable
# (not through $(...): the process must be ours to stop).
# The number is this run's own: X clients find a server by its abstract
# socket, which each namespace has apart, but the socket files in
# /tmp/.X11-unix are shared, and a server that picked a number already used
# in another namespace would replace (and on exit remove) that one's file.
# -noreset: the desktop a scenario draws stays when its last client leaves.
displays_started=0
start_display() {
  local ns=$1 size=${3:-1280x800} fifo="$work/$1.displayfd" fd number
  local wanted=$((400 + 2 * octet + displays_started))
  displays_started=$((displays_started + 1))
  mkfifo "$fifo"
  # Opened read-write so that neither side blocks on the open.
  exec {fd}<>"$fifo"
  spawn "$ns" "$work/$ns-xvfb.log" Xvfb ":$wanted" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
    +extension XTEST 3>&"$fd"
  read -r -t 20 -u "$fd" number || fail "Xvfb in $ns did not start on :$wanted" "$ns-xvfb.log"
  exec {fd}>&-
  printf -v "$2" ':%s' "$number"
}
