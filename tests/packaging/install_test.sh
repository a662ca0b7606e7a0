#!/usr/bin/env bash
# Installs the three packages into a throw-away Debian 12 root the way a user
# would (apt install ./*.deb), checks files, user and units, starts
# corvane-server from its unit's command line and asks /healthz, then
# removes and purges and checks what is left. Nothing on this machine
# changes: the root lives in a temporary folder, mounts live in a private
# mount namespace, processes in a private PID namespace and the server in a
# private network namespace.
#   install_test.sh PACKAGES_DIR
# Exit 77 (skipped) when this machine cannot build the root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
packages="$(cd "${1:?usage: install_test.sh PACKAGES_DIR}" && pwd)"
source "$here/debian_root.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root (chroot, namespaces)"
for tool in debootstrap unshare chroot curl ip tar; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/packages.txt)"
done
unshare --mount --pid --net --fork true 2>/dev/null || skip "cannot create namespaces here"
ls "$packages"/*.deb >/dev/null 2>&1 || { echo "no packages in $packages"; exit 1; }

started=$SECONDS
ensure_debian_root
# (A skip inside the command substitution only ends the subshell: pass its
# status on.)
root_tar="$(ensure_dependency_root "$packages")" || exit $?
echo "dependencies ready after $((SECONDS - started)) s"
root="$(mktemp -d "${TMPDIR:-/tmp}/corvane-install-test.XXXXXX")"
trap 'rmdir "$root"' EXIT

# Everything else runs inside the namespaces, the root itself in memory
# (tmpfs): when the script there ends, so does every process it started and
# every mount it made, the root included.
unshare --mount --pid --fork --propagation private \
  env ROOT="$root" ROOT_TAR="$root_tar" DEBS="$packages" ARCHIVES="$debian_archives" \
  bash "$here/install_test_inside.sh"
echo "install test passed in $((SECONDS - started)) s"
