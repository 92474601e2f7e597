# Shared by scripts/run and scripts/test: Debian packages and the build.
# shellcheck shell=bash

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${RUVANTA_BUILD_DIR:-$repo_root/build}

# What building, testing and running need on Debian 12.
packages=(
    g++ cmake ninja-build pkg-config ccache
    # a faster linker (CMakeLists.txt uses it when present)
    mold
    # the Windows parse check: a MinGW-w64 cross compiler (tests/windows)
    g++-mingw-w64-x86-64-posix
    qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qcoro-qt6-dev qtkeychain-qt6-dev
    # reads .torrent files for the check of a torrent against its files
    libtorrent-rasterbar-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick-shapes
    fonts-noto-core fonts-noto-color-emoji
    openssl ca-certificates dbus gnome-keyring libsecret-1-0
    xvfb xauth
    # the keyring's prompt, answered by the credential store's tests
    gcr xdotool
    # the test of what ships: driven through the accessibility tree
    python3 python3-pyatspi at-spi2-core python3-xlib gir1.2-secret-1
)

log() { printf '%s: %s\n' "${script_name:-ruvanta}" "$*"; }
fail() {
    printf '%s: error: %s\n' "${script_name:-ruvanta}" "$*" >&2
    exit 1
}

# Installs only what is missing, so a second run starts building at once.
ensure_packages() {
    local missing=() pkg
    for pkg in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    ((${#missing[@]})) || return 0
    [[ $(id -u) == 0 ]] || fail "missing packages (${missing[*]}); run as root or install them first"
    log "installing ${missing[*]}"
    local out
    out=$(mktemp)
    if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"; } >"$out" 2>&1 </dev/null; then
        tail -n 30 "$out" >&2
        rm -f "$out"
        fail "could not install the packages"
    fi
    rm -f "$out"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        cmake -S "$repo_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null ||
            fail "cmake could not configure $dir"
    fi
    cmake --build "$dir" -j "$(nproc)" || fail "the build in $dir failed"
}

ensure_engine() {
    "$repo_root/scripts/engine" || fail "no usable container engine"
}
