#!/bin/sh
# The Debian packages of scripts/package.sh as Debian's own tools and a user see them:
# lintian finds no error or warning, the desktop entry and the AppStream metadata are
# valid, `apt-get install ./<package>.deb` installs them with their dependencies, the
# programs run from /usr/bin with their manual pages, and a purge leaves every file as
# it was before.
# Usage: test/deploy/packages.sh   (as root, or with sudo; after scripts/package.sh)
set -eu
cd "$(dirname "$0")/../.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
fail() { echo "packages: $*" >&2; exit 1; }

window=$(ls build/packages/vornex_*.deb)
cli=$(ls build/packages/vornex-cli_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "--- lintian"
lintian_code=0
lintian --fail-on error,warning --display-info "$window" "$cli" >"$work/lintian.log" 2>&1 || lintian_code=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$lintian_code" -eq 0 ] || fail "lintian reports errors or warnings"

echo "--- desktop entry and AppStream metadata, as shipped"
dpkg-deb -x "$window" "$work/root"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop && echo "desktop-file-validate: valid"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml

snapshot() { find /usr /etc /opt /var/lib /var/cache -xdev | sort >"$1"; }
snapshot "$work/before"
for package in vornex vornex-cli; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    fail "$package is installed already: the check needs a machine without it"
  fi
done

echo "--- apt-get install"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "./$window" "./$cli" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
trap '$SUDO apt-get purge -y -q -o DPkg::Lock::Timeout=300 vornex vornex-cli >/dev/null 2>&1; rm -rf "$work"' EXIT

echo "--- the programs from /usr/bin"
[ "$(command -v vornex-cli)" = /usr/bin/vornex-cli ] || fail "vornex-cli is not /usr/bin/vornex-cli on the PATH"
version=$(/usr/bin/vornex-cli --version)
[ "$version" = "vornex-cli $(dpkg-query -W -f='${Version}' vornex-cli)" ] || fail "--version says '$version'"
echo "$version"
/usr/bin/vornex-cli --cpus all --workload fibonacci --n 20 --iterations 2 --json "$work/burn.json" >"$work/burn.out" ||
  fail "the two-iteration burn exited with $?"
grep -E '^Verdict: (PASS|UNSTABLE)' "$work/burn.out" || fail "no passing verdict: $(tail -1 "$work/burn.out")"
code=0
/usr/bin/vornex-cli --chart "$work/c.png" 2>"$work/chart.err" || code=$?
[ "$code" -eq 2 ] && grep -q "built without chart support" "$work/chart.err" ||
  fail "--chart was not refused: exit $code, $(cat "$work/chart.err")"
if ldd /usr/bin/vornex-cli | grep -i qt; then fail "vornex-cli links Qt"; fi
QT_QPA_PLATFORM=offscreen /usr/bin/vornex --screenshot "$work/window.png" 2>"$work/window.err" ||
  fail "the installed window could not render itself: $(cat "$work/window.err")"
[ -s "$work/window.png" ] || fail "the window's screenshot is empty"
man -w vornex-cli
man -w vornex
# Read by file name: man keeps no formatted copy of it in /var/cache/man that the purge would leave.
man -l "$(man -w vornex-cli)" 2>/dev/null | grep -q -- '--prom FILE' || fail "man vornex-cli does not show its options"

echo "--- apt-get purge"
$SUDO apt-get purge -y -q -o DPkg::Lock::Timeout=300 vornex vornex-cli >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge failed"; }
trap 'rm -rf "$work"' EXIT
snapshot "$work/after"
if ! diff "$work/before" "$work/after"; then fail "the purge left the file system changed (above)"; fi
echo "packages: both installed, ran, and were purged without a trace"
