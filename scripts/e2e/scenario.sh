# The start of every scenario, sourced first with the scenario's arguments:
# the two programs, the helpers, and scenario_require, which skips (exit 77)
# where a tool the scenario needs or one of the programs is missing. Needs
# $here, the folder of the scripts.
#   source "$here/scenario.sh" "$@"; scenario_require TOOL...

corvane=${1:?path to corvane}
server=${2:?path to corvane-server}
source "$here/harness.sh"
source "$here/picture.sh"
source "$here/installations.sh"
source "$here/links.sh"

scenario_require() {
  harness_require "$@"
  [ -x "$corvane" ] || skip "corvane is not built: $corvane"
  [ -x "$server" ] || skip "corvane-server is not built: $server"
}
