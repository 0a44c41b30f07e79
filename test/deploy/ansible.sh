#!/bin/sh
# deploy/ansible/burnin.yml run for real by Debian's ansible-playbook against two inventory
# hosts on this machine (two local connections under different names, each burning a CPU
# of its own), with its defaults but a short burn: once sound, where every host passes and
# its JSON and log reach the controller, and once with a wrong result injected on one host,
# where the table shows FAIL for it and the play fails. Then as a fleet runs it: over ssh
# (an sshd of the test's own on 127.0.0.1) as a user who becomes root through sudo, on the
# folder the root runs before left behind. The package comes from build/packages/
# (scripts/package.sh) and is purged at the end; the hosts' JSON and logs land in
# build/burnin/ as the defaults say.
# Usage: test/deploy/ansible.sh   (as root: it installs without sudo and makes the ssh user)
set -eu
cd "$(dirname "$0")/../.."
fail() { echo "ansible: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vornex-cli 2>/dev/null | grep -q installed; then
  fail "vornex-cli is installed already: the check needs a machine without it"
fi
work=$(mktemp -d)
# The ssh user reaches its home and the hosts' folder in here.
chmod 755 "$work"
fleet=vornexfleet
cleanup() {
  for master in "$work"/cp/*; do
    if [ -S "$master" ]; then ssh -o ControlPath="$master" -O exit 127.0.0.1 2>/dev/null || true; fi
  done
  if [ -s "$work/sshd.pid" ]; then kill "$(cat "$work/sshd.pid")" 2>/dev/null || true; fi
  rm -f "/etc/sudoers.d/$fleet"
  # The user's sessions end a moment after their connections.
  tries=0
  while id "$fleet" >/dev/null 2>&1 && ! userdel "$fleet" 2>/dev/null && [ "$tries" -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
  apt-get purge -y -q -o DPkg::Lock::Timeout=300 vornex-cli >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# The results land where the playbook's defaults put them, in build/burnin/.
rm -rf build/burnin/alpha build/burnin/beta build/burnin/gamma build/burnin/delta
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

# $1: a name for the run, its inventory in $work/<name>.yml. Shows the table and the recap,
# leaves the whole output in $work/<name>.out and the exit code in $code.
play() {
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
inventory "" >"$work/sound.yml"
play sound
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
inventory "vornex_environment: {VORNEX_INJECT_FAULT: \"$second:2\"}" >"$work/faulty.yml"
play faulty
[ "$code" -ne 0 ] || { cat "$work/faulty.out"; fail "the play with a wrong result did not fail"; }
row alpha '(PASS|UNSTABLE)' faulty
row beta FAIL faulty
recap alpha 0 faulty
recap beta 1 faulty
echo "faulty play: $(($(date +%s) - start)) s, exit code $code"

# A user of its own with passwordless sudo, logging in with a key made here, to an sshd
# with its own host key, config and port; an interrupted run's user is made anew.
start_sshd() {
  if id "$fleet" >/dev/null 2>&1; then userdel "$fleet"; fi
  useradd --create-home --home-dir "$work/home" --shell /bin/sh --password '*' "$fleet"
  echo "$fleet ALL=(ALL:ALL) NOPASSWD: ALL" >"/etc/sudoers.d/$fleet"
  chmod 440 "/etc/sudoers.d/$fleet"
  ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/host_key"
  ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/user_key"
  install -d -m 700 -o "$fleet" -g "$fleet" "$work/home/.ssh"
  install -m 600 -o "$fleet" -g "$fleet" "$work/user_key.pub" "$work/home/.ssh/authorized_keys"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
  cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AllowUsers $fleet
AuthenticationMethods publickey
KbdInteractiveAuthentication no
UsePAM yes
Subsystem sftp /usr/lib/openssh/sftp-server
CONFIG
  # Debian's sshd needs its privilege separation folder, which its service makes at boot.
  mkdir -p /run/sshd
  /usr/sbin/sshd -f "$work/sshd_config" -E "$work/sshd.log"
  tries=0
  until ssh -q -p "$port" -i "$work/user_key" -o BatchMode=yes -o UserKnownHostsFile="$work/known_hosts" \
    "$fleet@127.0.0.1" sudo -n true; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { cat "$work/sshd.log" >&2; fail "no login as $fleet over ssh on port $port"; }
    sleep 0.1
  done
}

# gamma becomes root only where the role asks, so burns as the ssh user, in the folder the
# root runs above left; delta becomes root for the whole play, in a folder of its own (one
# machine under two names, burning as two users, cannot share one).
fleet_inventory() {
  cat <<INVENTORY
fleet:
  hosts:
    gamma:
      vornex_cpus: "0"
    delta:
      vornex_cpus: "$second"
      ansible_become: true
      vornex_remote_dir: $work/delta
  vars:
    ansible_host: 127.0.0.1
    ansible_port: $port
    ansible_user: $fleet
    ansible_ssh_private_key_file: $work/user_key
    ansible_ssh_common_args: -o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes
    # Where the end of the test finds the master connections to close.
    ansible_control_path_dir: $work/cp
    ansible_become_method: sudo
    ansible_python_interpreter: /usr/bin/python3
    vornex_remote_dir: $work/hosts
    vornex_duration: 3s
    vornex_n: 1000
INVENTORY
}
owner() { [ "$(stat -c %U "$1")" = "$2" ] || fail "$1 belongs to $(stat -c %U "$1"), not $2"; }

echo "--- over ssh as $fleet, becoming root through sudo"
start=$(date +%s)
owner "$work/hosts" root
start_sshd
fleet_inventory >"$work/fleet.yml"
play fleet
[ "$code" -eq 0 ] || { cat "$work/fleet.out"; fail "the play over ssh exited with $code"; }
for host in gamma delta; do
  row "$host" '(PASS|UNSTABLE)' fleet
  recap "$host" 0 fleet
  [ -s "build/burnin/$host/$host.json" ] || fail "no JSON of $host on the controller"
  grep -q '"event":"end"' "build/burnin/$host/$host.log" || fail "no whole log of $host on the controller"
done
owner "$work/hosts/gamma.json" "$fleet"
owner "$work/delta/delta.json" root
echo "ssh play: $(($(date +%s) - start)) s"
echo "ansible: two hosts burned in; the play failed exactly when one of them failed, and passed over ssh with sudo"
