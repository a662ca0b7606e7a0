# Two Corvane installations on the harness, sourced by scenarios after
# harness.sh: corvane-server on the hub with a private CA and a certificate
# for the hub's address, and per host its own display, data, Documents, home
# and runtime folders and settings, with the application started in its
# namespace. Needs $corvane and $server; after harness_start a scenario calls
# start_server, then prepare_installation per host.

# wait_for SECONDS COMMAND...: polls the command every 0.2 s.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# start_server: corvane-server on $hub_ip:$port, reached over verified TLS
# from both hosts, with the options in $server_options besides; sets $port,
# $stun, $pki and $server_pid.
start_server() {
  port=8443
  stun="stun:$hub_ip:3478"
  step "preparing the server's CA and a certificate for $hub_ip"
  pki="$work/pki"
  "$server" local-deploy "$pki" >"$work/local-deploy.log" 2>&1 ||
    fail "corvane-server local-deploy failed" local-deploy.log
  # local-deploy certifies localhost only; the hosts reach the hub by address.
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$hub_ip" \
    -keyout "$pki/hub-key.pem" -out "$pki/hub.csr" >"$work/openssl.log" 2>&1 &&
    printf 'subjectAltName=IP:%s\nextendedKeyUsage=serverAuth\n' "$hub_ip" >"$pki/hub.ext" &&
    openssl x509 -req -in "$pki/hub.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca-key.pem" -CAcreateserial \
      -days 2 -extfile "$pki/hub.ext" -out "$pki/hub.pem" >>"$work/openssl.log" 2>&1 ||
    fail "could not issue the hub's certificate" openssl.log

  run_server server.log
  local host
  for host in a b; do
    ip netns exec "$tag-$host" openssl s_client -connect "$hub_ip:$port" -CAfile "$pki/ca.pem" \
      -verify_ip "$hub_ip" -verify_return_error </dev/null >"$work/tls-$host.log" 2>&1 ||
      fail "host $host cannot reach corvane-server over verified TLS" "tls-$host.log" server.log
  done
}

# run_server LOG: corvane-server, logging to LOG (relative to $work); sets
# $server_pid. Its data folder stays: a server started again knows the IDs
# it issued before.
server_options=()
# The sanitizers' settings (suppressions) of a sanitizer build's test run
# pass through the clean environments below.
sanitizer_env=()
for option in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!option:-}" ] && sanitizer_env+=("$option=${!option}")
done
run_server() {
  step "starting corvane-server on $hub_ip:$port"
  # env -i: the server also reads CORVANE_* settings from its environment.
  spawn "$tag-hub" "$work/$1" env -i PATH="$PATH" "${sanitizer_env[@]}" "$server" --listen "$hub_ip:$port" \
    --tls-cert "$pki/hub.pem" --tls-key "$pki/hub-key.pem" --data-dir "$work/server-data" \
    --public-url "https://$hub_ip:$port" --stun-url "$stun" --auto-verify "${server_options[@]}"
  server_pid=${pids[-1]}
  wait_for 20 grep -q "listening on port" "$work/$1" || fail "corvane-server did not start" "$1"
}

declare -A display

# prepare_installation HOST WIDTHxHEIGHT SETTINGS: its display (in
# ${display[HOST]}), its folders, and SETTINGS (JSON) as its settings.json.
prepare_installation() {
  local host=$1 shown
  start_display "$tag-$host" shown "$2"
  display[$host]=$shown
  mkdir -p "$work/$host/data" "$work/$host/Documents" "$work/$host/home" "$work/$host/runtime"
  chmod 700 "$work/$host/runtime"
  printf '%s\n' "$3" >"$work/$host/data/settings.json"
}

# run_corvane HOST ARGS...: the application of that installation, in the
# background; its output goes to corvane-HOST.log.
run_corvane() {
  local host=$1
  shift
  spawn "$tag-$host" "$work/corvane-$host.log" env -i PATH="$PATH" "${sanitizer_env[@]}" HOME="$work/$host/home" XDG_RUNTIME_DIR="$work/$host/runtime" \
    LANG=C.UTF-8 DISPLAY="${display[$host]}" QT_QPA_PLATFORM=xcb \
    CORVANE_DATA_DIR="$work/$host/data" CORVANE_DOCUMENTS_DIR="$work/$host/Documents" \
    CORVANE_RENDEZVOUS_HOST="$hub_ip:$port" CORVANE_ACCOUNT_URL="https://$hub_ip:$port" \
    CORVANE_EXTRA_CA_FILE="$pki/ca.pem" CORVANE_FALLBACK_STUN="$stun" \
    "$corvane" "$@"
}
# The application's log of an installation, relative to $work.
app_log() { echo "$1/Documents/Corvane/corvane.log"; }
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
registered() { grep -q '[^[:space:]]' "$work/$1/data/client_id.txt" 2>/dev/null; }
client_id() { tr -d '[:space:]' <"$work/$1/data/client_id.txt"; }

# move_app_window HOST X: the application's window of that installation to
# (X, 0), once it shows (no window manager: it simply goes where it is put).
move_app_window() {
  local window=""
  find_app_window() {
    window=$(ip netns exec "$tag-$1" env DISPLAY="${display[$1]}" xdotool search --onlyvisible --name '^Corvane$' \
      2>/dev/null | head -n 1)
    [ -n "$window" ]
  }
  wait_for 10 find_app_window "$1" || return 1
  ip netns exec "$tag-$1" env DISPLAY="${display[$1]}" xdotool windowmove "$window" "$2" 0
}
