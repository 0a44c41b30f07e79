#!/bin/sh
# Installs the Debian packages Vornex needs, as root or through sudo.
# Usage: scripts/setup-debian.sh [run|full]
#   run   building the two programs and running them, the window's --screenshot included
#         (Qt's offscreen platform needs no X server): scripts/run.sh
#   full  the default; also the tests (GoogleTest, Xvfb, a German locale), the benchmarks, the
#         formatting check, the PDF printer, and the packages', metrics' and playbook's checks
#         (the playbook's over ssh to this machine, becoming root through sudo):
#         scripts/test.sh
set -eu
profile="${1:-full}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
RUN_PACKAGES="
  build-essential g++ cmake ninja-build
  qt6-base-dev libqt6printsupport6 libqt6opengl6-dev libgl-dev
  libqcustomplot-dev libqcustomplot2.1-qt6 nlohmann-json3-dev libssl-dev zlib1g-dev
  fonts-dejavu-core fonts-liberation
"
TEST_PACKAGES="
  pkg-config clang-format clang-tidy libgtest-dev googletest libbenchmark-dev locales
  xvfb xauth libxcb1-dev
  cups cups-bsd cups-client printer-driver-cups-pdf poppler-utils
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream man-db
  prometheus-node-exporter prometheus ansible python3 openssh-server openssh-client sudo
"
case "$profile" in
  run)  PACKAGES="$RUN_PACKAGES" ;;
  full) PACKAGES="$RUN_PACKAGES $TEST_PACKAGES" ;;
  *) echo "setup-debian: unknown profile '$profile' (run or full)" >&2; exit 2 ;;
esac
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
if [ "$profile" = run ]; then exit 0; fi
# The locale tests read the separators of a real German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sh -c "sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen"
  $SUDO locale-gen
fi
# The tests of signals and files run once more as this unprivileged user (test/cli/unprivileged.sh).
if ! id vornextest >/dev/null 2>&1; then
  $SUDO useradd --system --no-create-home --shell /usr/sbin/nologin vornextest
fi
