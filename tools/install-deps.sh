#!/bin/sh
# Installs the Debian packages that Orvane builds and tests with, when missing: the one list, used by
# `make demo`, `make test` and CI alike.
#
# Without Debian's recommended packages: they would bring desktop services that a receiver host does not want
# (avahi-daemon listening on UDP 5353, polkitd, upower, printing tools). What the build and the tests do need of
# them is named here: ca-certificates for npm's registry over HTTPS, fonts-dejavu-core, the page's own font,
# which the browser tests measure the page with, and llvm-14, whose llvm-symbolizer puts the functions and lines
# into the sanitizer stages' reports.
set -e
packages="cmake make g++ clang libclang-rt-14-dev llvm-14 python3
libboost-dev libboost-program-options-dev libboost-iostreams-dev libboost-filesystem-dev
libboost-thread-dev libboost-date-time-dev libboost-system-dev
libssl-dev openssl libsqlite3-dev zlib1g-dev liblodepng-dev libgtest-dev libbenchmark-dev clang-format
nodejs ca-certificates chromium fonts-dejavu-core netcat-openbsd"

missing=""
for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
# Debian's nodejs only suggests npm, which the build needs; a nodejs from elsewhere brings its own npm and
# conflicts with Debian's, so npm is asked for only when none is on the PATH.
command -v npm >/dev/null 2>&1 || missing="$missing npm"
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "Installing these needs root: run this again as root, or install sudo first (as root: apt-get install sudo)." >&2
    exit 1
fi
$sudo apt-get update
# Through env: sudo resets the environment, and apt-get would ask its questions on a terminal.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
