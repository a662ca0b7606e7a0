#!/usr/bin/env bash
# The body of install_test.sh, run in private mount and PID namespaces.
# ROOT: an empty folder for the root; ROOT_TAR: the cached root; DEBS: the
# packages; ARCHIVES: the cached package downloads.
set -euo pipefail
started=$SECONDS
mount -t tmpfs -o mode=0755 corvane-root "$ROOT"
tar -C "$ROOT" -xf "$ROOT_TAR"
mkdir -p "$ROOT/tmp/corvane-debs"
cp "$DEBS"/*.deb "$ROOT/tmp/corvane-debs/"
echo "root ready after $((SECONDS - started)) s"
mount -t proc proc "$ROOT/proc"
mount --bind "$ARCHIVES" "$ROOT/var/cache/apt/archives"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
inroot() {
  chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# check DESCRIPTION COMMAND...: runs the command in the root.
check() {
  local what="$1"
  shift
  if inroot sh -c "$*" >/dev/null 2>&1; then ok "$what"; else fail "$what ($*)"; fi
}
apt_step() {
  local log="$ROOT/tmp/apt-$1.log"
  shift
  local t=$SECONDS
  if ! inroot sh -c "$*" >"$log" 2>&1; then
    tail -30 "$log"
    echo "FAIL: $*"
    exit 1
  fi
  echo "ok: $* ($((SECONDS - t)) s)"
}

# Newer package lists when the mirror answers; the cached ones otherwise.
inroot apt-get update -q >"$ROOT/tmp/apt-update.log" 2>&1 || echo "apt-get update failed: using the cached lists"

# --- install, as the README says
apt_step install "cd /tmp/corvane-debs && apt-get install -y -q ./*.deb"

echo "== installed"
check "packages installed" "dpkg-query -W -f='\${Status}\n' corvane qx-host-svc corvane-server | grep -c 'install ok installed' | grep -qx 3"
for path in /usr/bin/corvane /usr/lib/corvane/libcorvane_video_plugin.so /usr/share/applications/corvane.desktop \
            /usr/share/icons/hicolor/256x256/apps/corvane.png /usr/share/corvane/assets/icon/app.ico \
            /usr/bin/qx-host-svc /usr/bin/qx-host-svc-probe /lib/systemd/system/qx-host-svc.service \
            /usr/share/polkit-1/rules.d/50-qx-host-svc.rules /usr/bin/corvane-server \
            /lib/systemd/system/corvane-server.service /etc/corvane/server.env; do
  check "$path" "test -e $path"
done
# Every library the programs and the plug-in link is there: the computed
# dependencies are complete.
for program in /usr/bin/corvane /usr/lib/corvane/libcorvane_video_plugin.so /usr/bin/qx-host-svc \
               /usr/bin/qx-host-svc-probe /usr/bin/corvane-server; do
  check "libraries of $program" "ldd $program && ! ldd $program | grep -q 'not found'"
done
check "probe runs (no worker: exit 2)" "qx-host-svc-probe stats; test \$? -eq 2"
check "log folder root:adm 2750" "test \"\$(stat -c '%U:%G %a' /var/log/corvane)\" = 'root:adm 2750'"
check "server.env root:root 600" "test \"\$(stat -c '%U:%G %a' /etc/corvane/server.env)\" = 'root:root 600'"
check "system user corvane-server" "getent passwd corvane-server | grep -q ':/var/lib/corvane-server:/usr/sbin/nologin\$'"
check "its uid is a system uid" "test \$(id -u corvane-server) -lt 1000"
check "state folder" "test \"\$(stat -c '%U:%G %a' /var/lib/corvane-server)\" = 'corvane-server:corvane-server 750'"
check "local CA key private" "test \"\$(stat -c '%U %a' /var/lib/corvane-server/local/server-key.pem)\" = 'corvane-server 600'"
check "local deployment in the unit's environment" "grep -qx 'CORVANE_TLS_CERT=/var/lib/corvane-server/local/server.pem' /var/lib/corvane-server/local-deploy.env"
for unit in qx-host-svc corvane-server; do
  check "$unit enabled" "test -L /etc/systemd/system/multi-user.target.wants/$unit.service"
done

# --- the server as its unit starts it: user, environment files, command.
echo "== corvane-server from its unit"
unit="$ROOT/lib/systemd/system/corvane-server.service"
value() { sed -n "s/^$1=//p" "$unit"; }
user="$(value User)"
uid="$(inroot id -u "$user")"
gid="$(inroot id -g "$user")"
env_args=()
while read -r assignment; do env_args+=("$assignment"); done < <(value Environment)
while read -r file; do
  file="${file#-}"
  [ -f "$ROOT$file" ] || continue
  while read -r assignment; do env_args+=("$assignment"); done < <(grep -E '^[A-Z_][A-Z0-9_]*=' "$ROOT$file" || true)
done < <(value EnvironmentFile)
read -r -a exec_start <<<"$(value ExecStart)"
workdir="$(value WorkingDirectory)"
echo "as $user ($uid:$gid) in $workdir: ${exec_start[*]} with ${env_args[*]}"
if unshare --net bash -s -- "$ROOT" "$uid:$gid" "$workdir" "${#env_args[@]}" "${env_args[@]}" "${exec_start[@]}" <<'SERVER'; then
set -euo pipefail
root="$1" ids="$2" workdir="$3" count="$4"
shift 4
envs=("${@:1:$count}")
shift "$count"
ip link set lo up
chroot --userspec="$ids" "$root" sh -c 'cd "$0" && exec "$@"' "$workdir" \
  env -i PATH=/usr/bin:/bin "${envs[@]}" "$@" >"$root/tmp/server.out" 2>"$root/tmp/server.err" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on port" "$root/tmp/server.out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.2
done
port="$(sed -n 's/^corvane-server listening on port //p' "$root/tmp/server.out")"
if [ -z "$port" ]; then
  echo "server did not start:"; cat "$root/tmp/server.err"; exit 1
fi
status="$(curl -sS --cacert "$root/var/lib/corvane-server/local/ca.pem" -o /dev/null -w '%{http_code}' \
  "https://localhost:$port/healthz")"
echo "GET https://localhost:$port/healthz -> $status"
kill "$server"
wait "$server" || true
[ "$status" = 200 ]
SERVER
  ok "corvane-server answers /healthz with 200"
else
  fail "corvane-server answers /healthz with 200"
fi

# --- the application as installed: it starts and finds its plug-in (in
# /usr/lib/corvane) with no display (offscreen) and no network.
echo "== corvane as installed"
app=/tmp/corvane-app
mkdir -p "$ROOT$app/data" "$ROOT$app/Documents"
unshare --net chroot "$ROOT" env -i PATH=/usr/bin:/bin HOME="$app" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  CORVANE_DATA_DIR="$app/data" CORVANE_DOCUMENTS_DIR="$app/Documents" \
  timeout 10 corvane >"$ROOT$app/out.log" 2>&1 || true
app_log="$ROOT$app/Documents/Corvane/corvane.log"
if grep -q "Corvane .* запущен" "$app_log" 2>/dev/null && ! grep -q "Видеоплагин не загружен" "$app_log"; then
  ok "corvane starts with its plug-in"
else
  fail "corvane starts with its plug-in"
  cat "$app_log" "$ROOT$app/out.log" 2>/dev/null | tail -20
fi

# Nothing in this root may remain of us but what Debian keeps.
leftovers() {
  (cd "$ROOT" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache/apt -o -path ./var/log/apt \
      -o -path ./var/lib/apt \) -prune -o \( -iname '*corvane*' -o -iname '*qx-host-svc*' \) -print | sort)
}

# --- remove: configuration and state stay
echo "== removed"
apt_step remove "apt-get remove -y -q corvane qx-host-svc corvane-server"
check "packages keep their configuration" "dpkg-query -W -f='\${Status}\n' qx-host-svc corvane-server | grep -c 'deinstall ok config-files' | grep -qx 2"
for path in /usr/bin/corvane /usr/lib/corvane /usr/bin/qx-host-svc /usr/bin/corvane-server \
            /lib/systemd/system/qx-host-svc.service /lib/systemd/system/corvane-server.service; do
  check "$path gone" "test ! -e $path"
done
check "server.env kept" "test -f /etc/corvane/server.env"
check "logrotate file kept" "test -f /etc/logrotate.d/qx-host-svc"
check "server state kept" "test -f /var/lib/corvane-server/local/ca.pem"
check "no process of ours" "! for p in /proc/[0-9]*; do readlink \$p/exe; done | grep -E '^/usr/bin/(corvane|qx-host-svc)'"
echo "remaining after remove:"
leftovers | sed 's/^/  /'

# --- purge: nothing of ours but the system user
echo "== purged"
apt_step purge "apt-get purge -y -q corvane qx-host-svc corvane-server"
check "packages forgotten" "! dpkg-query -W corvane qx-host-svc corvane-server"
left="$(leftovers)"
if [ -z "$left" ]; then ok "no file of ours left"; else fail "left after purge:"; echo "$left"; fi
check "the system user stays (Debian keeps system users)" "getent passwd corvane-server"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
