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
  echo "SKIPPED: $*" >&2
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

# Prints the tar of a root that holds, besides the base, everything the
# packages in $1 depend on or recommend, so that a run installs only the
# packages themselves. Made from the base once per set of dependencies (the
# packages are never installed in it, so the test still sees their scripts
# create users and folders).
ensure_dependency_root() {
  local packages="$1" key deps_tar build
  local fields=()
  for deb in "$packages"/*.deb; do
    for field in Depends Recommends; do
      value="$(dpkg-deb -f "$deb" "$field")"
      [ -n "$value" ] && fields+=("$value")
    done
  done
  key="$(printf '%s\n' "${fields[@]}" | sha256sum | cut -c1-16)"
  deps_tar="$debian_cache/bookworm-deps-$key.tar"
  if [ ! -s "$deps_tar" ]; then
    build="$(mktemp -d "${TMPDIR:-/tmp}/corvane-deps-root.XXXXXX")"
    echo "installing the packages' dependencies into a cached root (once per set of dependencies)" >&2
    # The root lives in memory (tmpfs) and vanishes with the namespace.
    if ! unshare --mount --pid --fork --propagation private bash -c '
        set -e
        root=$0 base=$1 archives=$2 out=$3
        shift 4
        mount -t tmpfs -o mode=0755 corvane-root "$root"
        tar -C "$root" -xf "$base"
        mount -t proc proc "$root/proc"
        mount --bind "$archives" "$root/var/cache/apt/archives"
        in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
        in_root apt-get update -q
        in_root apt-get satisfy -y -q "$@"
        umount "$root/var/cache/apt/archives" "$root/proc"
        tar -C "$root" -cf "$out" .' \
        "$build" "$debian_tar" "$debian_archives" "$deps_tar.tmp" "${fields[@]}" >"$debian_cache/dependencies.log" 2>&1; then
      tail -20 "$debian_cache/dependencies.log" >&2
      rm -rf "$build" "$deps_tar.tmp"
      if grep -Eq 'Failed to fetch|Temporary failure resolving|Could not connect|Unable to connect' \
          "$debian_cache/dependencies.log"; then
        skip "the mirror $debian_mirror cannot be reached to fetch the packages' dependencies"
      fi
      echo "FAIL: the packages' dependencies do not install (log: $debian_cache/dependencies.log)" >&2
      exit 1
    fi
    rmdir "$build"
    rm -f "$debian_cache"/bookworm-deps-*.tar
    mv "$deps_tar.tmp" "$deps_tar"
  fi
  echo "$deps_tar"
}
