#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Only what is missing is installed; sudo is used when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev libqt5charts5-dev libqcustomplot-dev
  libfmt-dev libconcurrentqueue-dev zlib1g-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth iproute2 util-linux
  python3-can can-utils tshark
  binutils srecord
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# A fresh machine runs its automatic updates at first boot and holds the
# package locks for minutes: the install waits for them, up to this long.
lock_wait_seconds=${HX_PACKAGE_LOCK_WAIT_SECONDS:-600}
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# The process that holds one of the package locks, as "<name>, process <pid>";
# nothing when all are free. apt and dpkg lock with fcntl, which /proc/locks
# lists by device and inode. Matched by inode alone: on some file systems
# (btrfs subvolumes) the device stat gives is not the one /proc/locks shows,
# and a rare wait for a lock on another device's same inode ends by itself.
lock_holder() {
  local lock inode pid
  for lock in "${package_locks[@]}"; do
    [ -e "$lock" ] || continue
    inode=$(stat -c '%i' "$lock")
    pid=$(awk -v inode="$inode" \
      '$2 != "->" { split($6, id, ":"); if (id[3] == inode) { print $5; exit } }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$(cat "/proc/$pid/comm" 2>/dev/null || echo "unknown"), process $pid"
      return
    fi
  done
}

# Waits until no other installation holds a package lock, saying so every
# 15 s; gives up at the deadline (in $SECONDS).
wait_for_package_locks() {
  local deadline=$1 holder said=-15
  while holder=$(lock_holder) && [ -n "$holder" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "Another package installation ($holder) still holds the package lock after" \
        "$lock_wait_seconds s. Run $0 again once it has finished." >&2
      exit 1
    fi
    if [ $((SECONDS - said)) -ge 15 ]; then
      echo "Waiting for another package installation to finish ($holder)..."
      said=$SECONDS
    fi
    sleep 1
  done
}

# apt-get once the locks are free. apt-get waits for dpkg's lock itself
# (DPkg::Lock::Timeout) but not for the package lists' lock that `update`
# takes; a command that lost the lock to another installation starting
# meanwhile runs again after it.
apt_get() {
  local deadline=$((SECONDS + lock_wait_seconds)) status
  while :; do
    wait_for_package_locks "$deadline"
    status=0
    $SUDO env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "$@" || status=$?
    if [ "$status" -eq 0 ] || [ -z "$(lock_holder)" ]; then
      return "$status"
    fi
  done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
