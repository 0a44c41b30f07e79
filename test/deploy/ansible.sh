#!/bin/sh
# deploy/ansible/burnin.yml run for real by Debian's ansible-playbook against two inventory
# hosts on this machine (two local connections under different names, each burning a CPU
# of its own), with its defaults but a short burn: once sound, where every host passes and
# its JSON and log reach the controller, and once with a wrong result injected on one host,
# where the table shows FAIL for it and the play fails. The package comes from
# build/packages/ (scripts/package.sh) and is purged at the end; the hosts' JSON and logs
# land in build/burnin/ as the defaults say.
# Usage: test/deploy/ansible.sh   (as root: the hosts install the package without sudo)
set -eu
cd "$(dirname "$0")/../.."
fail() { echo "ansible: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vornex-cli 2>/dev/null | grep -q installed; then
  fail "vornex-cli is installed already: the check needs a machine without it"
fi
work=$(mktemp -d)
trap 'apt-get purge -y -q -o DPkg::Lock::Timeout=300 vornex-cli >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# The results land where the playbook's defaults put them, in build/burnin/.
rm -rf build/burnin/alpha build/burnin/beta
second=$(($(nproc) > 1 ? 1 : 0))
# $1: beta's extra variable, as YAML.
inventory() {
  cat <<INVENTORY
burnin:
  hosts:
    alpha:
      vornex_cpus: "0"
    beta:
      vornex_cpus: "$second"
      $1
  vars:
    ansible_connection: local
    ansible_python_interpreter: /usr/bin/python3
    vornex_become: false
    vornex_remote_dir: $work/hosts
    vornex_duration: 3s
    vornex_n: 1000
INVENTORY
}

# $1: a name for the run, $2: beta's extra variable. Shows the table and the recap, leaves
# the whole output in $work/<name>.out and the exit code in $code.
play() {
  inventory "$2" >"$work/$1.yml"
  code=0
  ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 timeout 600 \
    ansible-playbook -i "$work/$1.yml" deploy/ansible/burnin.yml >"$work/$1.out" 2>&1 || code=$?
  sed -n '/TASK \[vornex_burnin : Burn-in results\]/,/^}/p' "$work/$1.out"
  grep -A3 '^PLAY RECAP' "$work/$1.out" || true
}
row() { grep -Eq "^ *\"$1 +$2 " "$work/$3.out" || fail "$3: no table row '$1 $2'"; }
recap() { grep -Eq "^$1 +: .* failed=$2 " "$work/$3.out" || fail "$3: $1 is not failed=$2 in the recap"; }

echo "--- a sound burn on two hosts"
start=$(date +%s)
play sound ""
[ "$code" -eq 0 ] || { cat "$work/sound.out"; fail "the sound play exited with $code"; }
for host in alpha beta; do
  row "$host" '(PASS|UNSTABLE)' sound
  recap "$host" 0 sound
  [ -s "build/burnin/$host/$host.json" ] || fail "no JSON of $host on the controller"
  grep -q '"event":"end"' "build/burnin/$host/$host.log" || fail "no whole log of $host on the controller"
done
[ -x /usr/bin/vornex-cli ] || fail "the play did not install vornex-cli"
echo "sound play: $(($(date +%s) - start)) s"

echo "--- a wrong result injected on beta"
start=$(date +%s)
play faulty "vornex_environment: {VORNEX_INJECT_FAULT: \"$second:2\"}"
[ "$code" -ne 0 ] || { cat "$work/faulty.out"; fail "the play with a wrong result did not fail"; }
row alpha '(PASS|UNSTABLE)' faulty
row beta FAIL faulty
recap alpha 0 faulty
recap beta 1 faulty
echo "faulty play: $(($(date +%s) - start)) s, exit code $code"
echo "ansible: two hosts burned in; the play failed exactly when one of them failed"
