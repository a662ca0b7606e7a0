#!/usr/bin/env bash
# Checks on the built Debian packages.
#   check_packages.sh contents PACKAGES_DIR VERSION SERVER_BINARY
#   check_packages.sh lintian  PACKAGES_DIR
#   check_packages.sh units    PACKAGES_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
what="$1"
packages="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb_of() {
  local file
  file="$(ls "$packages/$1"_*.deb 2>/dev/null | head -1)"
  [ -n "$file" ] || { echo "FAIL: no package $1 in $packages"; exit 1; }
  echo "$file"
}

case "$what" in
contents)
  version="$3"
  server="$4"
  while read -r package path mode; do
    deb="$(deb_of "$package")"
    line="$(dpkg-deb -c "$deb" | awk -v p=".$path" '$6 == p')"
    if [ -z "$line" ]; then
      fail "$package lacks $path"
    elif [ -n "$mode" ] && [ "${line%% *}" != "$mode" ]; then
      fail "$package: $path is ${line%% *}, wants $mode"
    fi
  done < <(grep -v '^#' "$here/required_paths.txt")
  for package in corvane qx-host-svc corvane-server; do
    deb="$(deb_of "$package")"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package has version $(dpkg-deb -f "$deb" Version), wants $version"
  done
  # Dependencies are computed from the linked libraries.
  dpkg-deb -f "$(deb_of corvane)" Depends | grep -q 'libqt6core6' || fail "corvane: no Qt in Depends"
  dpkg-deb -f "$(deb_of corvane-server)" Depends | grep -q 'libssl3' || fail "corvane-server: no OpenSSL in Depends"
  # The options file names every option the server has.
  env_file="$(mktemp)"
  trap 'rm -f "$env_file"' EXIT
  dpkg-deb --fsys-tarfile "$(deb_of corvane-server)" | tar -xOf - ./etc/corvane/server.env >"$env_file"
  for option in $("$server" --help | sed -n 's/^  --\([a-z-]*\).*/\1/p'); do
    [ "$option" = help ] && continue
    name="CORVANE_$(echo "$option" | tr 'a-z-' 'A-Z_')"
    grep -q "^#$name=" "$env_file" || fail "server.env does not list $name"
  done
  ;;
lintian)
  for package in corvane qx-host-svc corvane-server; do
    out="$(lintian --tag-display-limit 0 "$(deb_of "$package")" 2>&1 || true)"
    echo "$out"
    if grep -q '^E: ' <<<"$out"; then fail "lintian reports errors on $package"; fi
  done
  ;;
units)
  tree="$(mktemp -d)"
  trap 'rm -rf "$tree"' EXIT
  # This machine's units (targets, logind) under the packages' files, so
  # that the units' dependencies resolve inside the tree.
  mkdir -p "$tree/lib/systemd"
  cp -r /lib/systemd/system "$tree/lib/systemd/"
  for package in qx-host-svc corvane-server; do
    dpkg-deb -x "$(deb_of "$package")" "$tree"
  done
  for unit in qx-host-svc corvane-server; do
    # --root: ExecStart must name a program of the package, not of this
    # machine; Documentation= must name a manual page of the package. A
    # key it ignores is only a warning to systemd, and a fault
    # to us: any output fails.
    if out="$(MANPATH="$tree/usr/share/man" systemd-analyze verify --root="$tree" "$tree/lib/systemd/system/$unit.service" 2>&1)" && [ -z "$out" ]; then
      echo "ok: $unit.service"
    else
      echo "$out"
      fail "systemd-analyze verify finds fault with $unit.service"
    fi
  done
  ;;
*)
  echo "unknown check: $what" >&2
  exit 2
  ;;
esac
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
