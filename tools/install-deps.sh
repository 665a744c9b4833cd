#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only those that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6opengl6-dev libgl-dev
    qt6-charts-dev
    libcurl4-openssl-dev libgtest-dev
    libxlsxwriter-dev libzip-dev libfreexl-dev
    # The client library of the PostgreSQL back end.
    libpq-dev
    fonts-wqy-microhei qt6-translations-l10n
)
if [[ "${1:-}" == "--tests" ]]; then
    # Reference readers and tools the tests and benchmarks compare against.
    packages+=(mdbtools clang sqlite3)
    # Opens the spreadsheet export the way a user's spreadsheet program does.
    packages+=(libreoffice-calc-nogui)
    # The throw-away server the server back end's tests run against
    # (tools/with-test-server.sh).
    packages+=(postgresql-15)
    # Node.js may come from another source with npm bundled; ask Debian only
    # for what is not there.
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
