# Shared by scripts/run and scripts/test: Debian packages and the build.
# shellcheck shell=bash

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${RUVANTA_BUILD_DIR:-$repo_root/build}

# What building needs on Debian 12.
build_packages=(
    g++ cmake ninja-build pkg-config ccache
    # a faster linker (CMakeLists.txt uses it when present)
    mold
    qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qcoro-qt6-dev qtkeychain-qt6-dev
    # reads .torrent files for the check of a torrent against its files
    libtorrent-rasterbar-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick-shapes
    # the tests' throwaway certificates are made at build time
    openssl ca-certificates python3
)
# What running the application and its tests needs beyond that: scripts/test
# installs these while the first build compiles.
run_packages=(
    # the Windows parse check: a MinGW-w64 cross compiler (tests/windows)
    g++-mingw-w64-x86-64-posix
    fonts-noto-core fonts-noto-color-emoji
    dbus gnome-keyring libsecret-1-0
    xvfb xauth
    # the keyring's prompt, answered by the credential store's tests
    gcr xdotool
    # the test of what ships: driven through the accessibility tree
    python3-pyatspi at-spi2-core python3-xlib gir1.2-secret-1
    # the torrent clients a finished torrent is handed to, started by the end-to-end tests
    qbittorrent-nox transmission-daemon
)
packages=("${build_packages[@]}" "${run_packages[@]}")

log() { printf '%s: %s\n' "${script_name:-ruvanta}" "$*"; }
fail() {
    printf '%s: error: %s\n' "${script_name:-ruvanta}" "$*" >&2
    exit 1
}

# Installs only what is missing, so a second run starts building at once.
ensure_packages() { install_missing "${packages[@]}"; }

# install_missing PACKAGE...: the package lists are fetched once per run;
# apt_options, when set, go to apt-get. Options are written -oName=value, one
# argument each, so that apt's history lists only packages after "install".
install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    ((${#missing[@]})) || return 0
    [[ $(id -u) == 0 ]] || fail "missing packages (${missing[*]}); run as root or install them first"
    log "installing ${missing[*]}"
    local out
    out=$(mktemp)
    if ! { { [[ -n ${RUVANTA_APT_LISTS_FRESH:-} ]] || apt-get update -qq; } &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -oDPkg::Lock::Timeout=600 \
            ${apt_options[@]+"${apt_options[@]}"} "${missing[@]}"; } \
        >"$out" 2>&1 </dev/null; then
        tail -n 30 "$out" >&2
        rm -f "$out"
        fail "could not install the packages"
    fi
    rm -f "$out"
    # Later installs of this run (scripts/engine's too) need not fetch the lists again.
    export RUVANTA_APT_LISTS_FRESH=1
    [[ " ${missing[*]} " == *" transmission-daemon "* ]] && stop_system_transmission
    return 0
}

# Debian's transmission-daemon starts a system-wide daemon (port 9091, peers on
# 51413, seeding from /var/lib) as it installs. The tests start their own; a
# daemon nobody asked for would only hold the port a user's own client wants.
# Only when this run installed it: a daemon someone set up earlier stays.
stop_system_transmission() {
    if [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null; then
        systemctl disable --now transmission-daemon.service >/dev/null 2>&1 || true
    elif [[ -x /etc/init.d/transmission-daemon ]]; then
        /etc/init.d/transmission-daemon stop >/dev/null 2>&1 || true
        command -v update-rc.d >/dev/null && update-rc.d transmission-daemon disable >/dev/null 2>&1 || true
    fi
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
