#!/bin/sh
# Installs every Debian package needed to build, run, test and benchmark Vornex.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES="
  build-essential g++ cmake ninja-build pkg-config clang-format
  qt6-base-dev libqt6printsupport6 libqt6opengl6-dev libgl-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libgtest-dev googletest libbenchmark-dev nlohmann-json3-dev locales
  fonts-dejavu-core fonts-liberation xvfb xauth libxcb1-dev
  cups cups-bsd cups-client printer-driver-cups-pdf poppler-utils
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream man-db
  prometheus-node-exporter prometheus ansible python3
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
# The locale tests read the separators of a real German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sh -c "sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen"
  $SUDO locale-gen
fi
# The tests of signals and files run once more as this unprivileged user (test/cli/unprivileged.sh).
if ! id vornextest >/dev/null 2>&1; then
  $SUDO useradd --system --no-create-home --shell /usr/sbin/nologin vornextest
fi
