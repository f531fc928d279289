# Sourced by scripts/run and scripts/test: installs missing Debian packages, then configures and
# builds into build/. Quick when nothing changed.
set -euo pipefail

ZAZ_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZAZ_BUILD="${ZAZ_BUILD:-$ZAZ_ROOT/build}"

zaz_install_packages() {
    local wanted missing=()
    wanted=$(grep -vE '^\s*(#|$)' "$ZAZ_ROOT/scripts/packages.txt")
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zaz_build() {
    if [ ! -f "$ZAZ_BUILD/build.ninja" ]; then
        cmake -S "$ZAZ_ROOT" -B "$ZAZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DZAZ_WARNINGS_AS_ERRORS=ON
    fi
    cmake --build "$ZAZ_BUILD" --parallel "${ZAZ_JOBS:-$(nproc)}"
}

zaz_install_packages
zaz_build
