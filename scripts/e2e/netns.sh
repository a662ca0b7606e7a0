#!/usr/bin/env bash
# Two test hosts on one machine: network namespaces "<tag>-a" and "<tag>-b",
# each joined by a veth pair to a bridge in "<tag>-hub", where the server runs.
#   netns.sh up <tag> <subnet-octet>    hub 10.231.N.1, host a .2, host b .3
#   netns.sh nat <tag> <subnet-octet>   puts host a behind a NAT namespace
#       "<tag>-nat" (10.231.N.4 on the bridge, masquerading 10.232.N.0/24,
#       host a at .2): it lets host a reach the hub and nothing else, so no
#       direct path joins the two hosts
#   netns.sh down <tag>                 removes everything (idempotent)
# Addresses exist only inside these namespaces; nothing reaches the outside.
set -euo pipefail

cmd=${1:?up or down}
tag=${2:?tag}

down() {
  for ns in "$tag-a" "$tag-b" "$tag-nat" "$tag-hub"; do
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

nat() {
  local octet=${1:?subnet octet 1..254}
  local net="10.231.$octet" inside="10.232.$octet" ns="$tag-nat"
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  # Host a's link to the bridge goes; its new one ends in the NAT.
  ip -n "$tag-a" link del eth0
  ip -n "$tag-a" link add eth0 type veth peer name inside netns "$ns"
  ip -n "$tag-a" addr add "$inside.2/24" dev eth0
  ip -n "$tag-a" link set eth0 up
  ip -n "$tag-a" route add default via "$inside.1"
  ip -n "$ns" addr add "$inside.1/24" dev inside
  ip -n "$ns" link set inside up
  ip -n "$ns" link add outside type veth peer name vn netns "$tag-hub"
  ip -n "$ns" addr add "$net.4/24" dev outside
  ip -n "$ns" link set outside up
  ip -n "$tag-hub" link set vn master br0
  ip -n "$tag-hub" link set vn up
  ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1
  # Out to the hub only, and back only what answers that.
  ip netns exec "$ns" nft -f - <<EOF
table ip corvane_nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "outside" masquerade
  }
  chain forward {
    type filter hook forward priority filter; policy drop;
    iifname "inside" oifname "outside" ip daddr $net.1 accept
    iifname "outside" oifname "inside" ip saddr $net.1 ct state established,related accept
  }
}
EOF
}

case "$cmd" in
  up) down; up "${3:?subnet octet}" ;;
  nat) nat "${3:?subnet octet}" ;;
  down) down ;;
  *) echo "usage: $0 up|nat|down <tag> [octet]" >&2; exit 2 ;;
esac
