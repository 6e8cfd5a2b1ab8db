# Shared by the scripts: package installation and CMake configuration.

# Debian packages the build needs. Keep README.md's list in step with this one.
KELVARA_PACKAGES=(cmake ninja-build g++ googletest libgtest-dev libgmock-dev libssl-dev
    libsqlite3-dev libsqlitecpp-dev sqlite3 qt6-base-dev libx11-dev fonts-liberation2 fonts-dejavu-core
    poppler-utils dpkg-dev file scdoc lintian devscripts desktop-file-utils
    libcpp-httplib-dev libmicrohttpd-dev nlohmann-json3-dev pkgconf dbus-daemon dbus-bin libdtl-dev
    bubblewrap libseccomp-dev libyaml-cpp-dev gcc python3 default-jdk-headless)
# What scripts/screenshots needs besides: a browser to photograph the standings page.
KELVARA_SCREENSHOT_PACKAGES=(chromium)

kelvara_install_packages() {
    local missing=()
    for p in "${KELVARA_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kelvara_configure DIR [cmake options...]
kelvara_configure() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
