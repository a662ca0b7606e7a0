# Sourced by the install test: a cached, pristine Debian 12 root.
#
# The root is made once with debootstrap (variant minbase) and kept as a tar
# file in the cache folder, with the downloaded packages beside it, so later
# runs need the network only to look for newer package lists.
#   CORVANE_DEBIAN_ROOT_CACHE  cache folder (default ~/.cache/corvane-debian12)
#   CORVANE_DEBIAN_MIRROR      mirror (default http://deb.debian.org/debian)

debian_cache="${CORVANE_DEBIAN_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-debian12}"
debian_mirror="${CORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
debian_tar="$debian_cache/bookworm-minbase.tar"
debian_archives="$debian_cache/archives"

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Makes $debian_tar unless it exists; skips the test when it cannot.
ensure_debian_root() {
  [ -s "$debian_tar" ] && return 0
  mkdir -p "$debian_cache" "$debian_archives/partial"
  local build="$debian_cache/build.$$"
  rm -rf "$build"
  echo "making the Debian 12 root in $debian_cache (once)"
  if ! debootstrap --variant=minbase bookworm "$build" "$debian_mirror" >"$debian_cache/debootstrap.log" 2>&1; then
    tail -5 "$debian_cache/debootstrap.log"
    rm -rf "$build"
    skip "debootstrap of Debian 12 from $debian_mirror failed (no network?); log: $debian_cache/debootstrap.log"
  fi
  cat >"$build/etc/apt/sources.list" <<SOURCES
deb $debian_mirror bookworm main
deb $debian_mirror bookworm-updates main
deb ${debian_mirror%/debian}/debian-security bookworm-security main
SOURCES
  # A throw-away root: no fsync per file, no services started by packages.
  echo force-unsafe-io >"$build/etc/dpkg/dpkg.cfg.d/unsafe-io"
  printf '#!/bin/sh\nexit 101\n' >"$build/usr/sbin/policy-rc.d"
  chmod 755 "$build/usr/sbin/policy-rc.d"
  rm -rf "$build"/var/cache/apt/archives/*.deb
  tar -C "$build" -cf "$debian_tar.tmp" . && mv "$debian_tar.tmp" "$debian_tar"
  rm -rf "$build"
}
