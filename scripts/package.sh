#!/usr/bin/env bash
# Builds the Debian packages corvane, qx-host-svc and corvane-server into
# build/packages/ from the default build (its packaged targets built first).
#   scripts/package.sh               configure, build, package
#   scripts/package.sh --no-build    package what build/default holds
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"

if [ "${1:-}" != "--no-build" ]; then
  step "building (preset default)"
  cmake --preset default
  cmake --build --preset default --target corvane_package_files
fi

step "packaging into build/packages/"
rm -rf build/packages
mkdir -p build/packages
(cd build/default && cpack --config CPackConfig.cmake)
# CPack keeps its staging folders beside the packages.
rm -rf build/packages/_CPack_Packages
ls -l build/packages/*.deb
