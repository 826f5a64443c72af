# Sourced by the entry scripts: install_missing NAME PACKAGE... installs the
# given Debian packages with apt-get (through sudo when not root) and says so
# under the script's NAME; with no package it does nothing.
install_missing() {
    local name=$1
    shift
    [ $# -gt 0 ] || return 0
    echo "$name: installing $*"
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
}
