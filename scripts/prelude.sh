# Sourced first by the scripts that build: moves to the checkout's root and
# sets up ccache so clones in different folders share hits (paths relative
# to the clone, and the build folder left out of the hash: with -g ccache
# would otherwise hash it and miss every time a clone sits elsewhere).
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

step() { printf '\n== %s\n' "$*"; }

# Installs the Debian packages and builds the default preset.
install_and_build() {
  step "installing Debian packages (scripts/packages.txt)"
  bash scripts/setup.sh
  step "building (preset default)"
  cmake --preset default
  cmake --build --preset default
}
