#!/usr/bin/env bash
# Two test hosts on one machine: network namespaces "<tag>-a" and "<tag>-b",
# each joined by a veth pair to a bridge in "<tag>-hub", where the server runs.
#   netns.sh up <tag> <subnet-octet>    hub 10.231.N.1, host a .2, host b .3
#   netns.sh down <tag>                 removes everything (idempotent)
# Addresses exist only inside these namespaces; nothing reaches the outside.
set -euo pipefail

cmd=${1:?up or down}
tag=${2:?tag}

down() {
  for ns in "$tag-a" "$tag-b" "$tag-hub"; do
    # Deleting a namespace also deletes the veth ends and the bridge in it.
    ip netns del "$ns" 2>/dev/null || true
  done
}

up() {
  local octet=${1:?subnet octet 1..254}
  local net="10.231.$octet"
  ip netns add "$tag-hub"
  ip -n "$tag-hub" link set lo up
  ip -n "$tag-hub" link add br0 type bridge
  ip -n "$tag-hub" addr add "$net.1/24" dev br0
  ip -n "$tag-hub" link set br0 up
  local index=2
  for host in a b; do
    local ns="$tag-$host"
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip -n "$ns" link add eth0 type veth peer name "v$host" netns "$tag-hub"
    ip -n "$ns" addr add "$net.$index/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$tag-hub" link set "v$host" master br0
    ip -n "$tag-hub" link set "v$host" up
    index=$((index + 1))
  done
}

case "$cmd" in
  up) down; up "${3:?subnet octet}" ;;
  down) down ;;
  *) echo "usage: $0 up|down <tag> [octet]" >&2; exit 2 ;;
esac
