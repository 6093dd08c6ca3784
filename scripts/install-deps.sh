#!/usr/bin/env bash
# Installs the Debian packages Lumora needs to build, test and run.
# Packages already present are skipped; nothing is fetched when all are there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache mold
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-declarative-private-dev qt6-5compat-dev
    qt6-svg-dev qt6-shadertools-dev qt6-tools-dev qt6-l10n-tools qt6-qpa-plugins qt6-image-formats-plugins
    qt6-translations-l10n
    libqt6opengl6-dev libqt6sql6-sqlite qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-window
    qml6-module-qtquick-shapes qml6-module-qtquick-dialogs qml6-module-qtquick-particles
    qml6-module-qt-labs-platform qml6-module-qt-labs-settings qml6-module-qt-labs-folderlistmodel
    qml6-module-qt-labs-qmlmodels qml6-module-qt5compat-graphicaleffects qml6-module-qtcore qml6-module-qtqml
    qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qttest
    libcereal-dev libquazip1-qt6-dev zlib1g-dev libexif-dev libsodium-dev libssl-dev libsqlite3-dev libcpp-httplib-dev
    xvfb xauth mesa-utils libgl1-mesa-dri libegl-dev libgles-dev libgtest-dev libgmock-dev
    libbenchmark-dev imagemagick libimage-exiftool-perl zip unzip fonts-dejavu-core
    clang libclang-rt-14-dev
    libdlib-dev libdlib-data libjpeg-dev python3-skimage
    libpq-dev postgresql-15
    iproute2 nftables
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps: all ${#packages[@]} packages present"
    exit 0
fi

echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: error: root is needed to install packages (run as root, or install them by hand)" >&2
    exit 1
fi
if ! apt-get update; then
    echo "install-deps: error: the Debian package registry could not be reached" >&2
    exit 1
fi
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "install-deps: error: apt-get could not install: ${missing[*]}" >&2
    exit 1
fi
