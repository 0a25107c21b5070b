#!/usr/bin/env bash
# Checks that the two commands work on a stock Debian 12: makes a Debian 12 root file
# system with debootstrap, clones the committed HEAD of this tree's branch into it, runs
# `make test` there as root, then `make run` under Xvfb until the window shows, takes a
# screenshot of it and prints the time of each. Only Debian's package mirror and the npm
# registry are reached.
#
#   scripts/check-stock-debian.sh [ROOT [MIRROR]]     (as root)
#
# ROOT    where the root file system goes (default /var/tmp/kestrin-deb12root); one made by an
#         earlier run is used again as it is, the clone in it is made afresh
# MIRROR  the Debian mirror (default: the first one of this machine's apt sources)
# JOBS    passed to `make test` when set (default: what `make test` does, all processors)
# RUN_SECONDS  how long `make run` may take to show the window (default 1800)
#
# The screenshot lands in ROOT/root/make-run.png, the logs in ROOT/root/make-test.log and
# ROOT/root/make-run.log.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/kestrin-deb12root}
mirror=${2:-}
run_seconds=${RUN_SECONDS:-1800}

[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot need it)" >&2; exit 1; }

if [ -z "$mirror" ]; then
  # The first Debian archive of the machine's sources, one-line or deb822 style.
  mirror=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n -e 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\/debian\/\{0,1\}\) .*/\2/p' -e 's/^URIs: *\([^ ]*\/debian\/\{0,1\}\)$/\1/p' |
    head -n 1)
fi
[ -n "$mirror" ] || { echo "no Debian mirror in the apt sources: give one as the second argument" >&2; exit 1; }

if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi

stamp() { date +%s; }
minutes() { local s=$1; printf '%d min %02d s' $((s / 60)) $((s % 60)); }

# A stock system plus what a user needs to fetch the project and type the two commands.
if [ ! -f "$root/etc/debian_version" ]; then
  echo "== debootstrap bookworm $root ($mirror)"
  t0=$(stamp)
  debootstrap --include=git,make bookworm "$root" "$mirror"
  echo "deb $mirror bookworm-updates main" >>"$root/etc/apt/sources.list"
  echo "-- root file system made in $(minutes $(($(stamp) - t0)))"
fi
echo "Debian $(cat "$root/etc/debian_version") in $root"

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${mounts[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
for fs in proc sys dev dev/pts dev/shm; do
  mkdir -p "$root/$fs"
  if ! mountpoint -q "$root/$fs"; then
    case $fs in
      proc) mount -t proc proc "$root/proc" ;;
      sys) mount -t sysfs sys "$root/sys" ;;
      *) mount --bind "/$fs" "$root/$fs" ;;
    esac
    mounts+=("$root/$fs")
  fi
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# A certificate authority that this machine's network needs (a proxy's, added under
# /usr/local/share/ca-certificates) is added to the root the same way.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  if [ -x "$root/usr/sbin/update-ca-certificates" ]; then
    chroot "$root" /usr/sbin/update-ca-certificates >/dev/null
  fi
fi

branch=$(git -C "$src" rev-parse --abbrev-ref HEAD)
echo "== clone of $branch at $(git -C "$src" rev-parse --short HEAD)"
rm -rf "$root/root/kestrin"
git clone -q --branch "$branch" "$src" "$root/root/kestrin"

in_root() {  # in_root COMMAND: runs a shell command as root in the clone, with a clean environment
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/kestrin && $1"
}

echo "== make test ${JOBS:+JOBS=$JOBS }(log: $root/root/make-test.log)"
t0=$(stamp)
if in_root "make test ${JOBS:+JOBS=$JOBS}" >"$root/root/make-test.log" 2>&1; then
  test_result=passed
else
  test_result=FAILED
fi
test_time=$(($(stamp) - t0))
tail -n 5 "$root/root/make-test.log"
echo "-- make test $test_result in $(minutes "$test_time")"

# `make run` in its own process group under Xvfb and a session bus; once the main window is
# mapped the screen is taken and the group ended.
echo "== make run (log: $root/root/make-run.log)"
cat >"$root/root/show-window.sh" <<'SCRIPT'
setsid make run >/root/make-run.log 2>&1 &
app=$!
for _ in $(seq "$1"); do
  if xdotool search --onlyvisible --name 'Kestrin Configurator for v2' >/dev/null 2>&1; then
    sleep 3
    import -window root /root/make-run.png
    kill -TERM -- -"$app"
    exit 0
  fi
  kill -0 "$app" 2>/dev/null || { echo "make run ended before the window showed"; exit 1; }
  sleep 1
done
kill -TERM -- -"$app"
echo "the window did not show"
exit 1
SCRIPT
t0=$(stamp)
if in_root "xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- bash /root/show-window.sh $run_seconds"; then
  run_result=passed
else
  run_result=FAILED
  tail -n 20 "$root/root/make-run.log"
fi
run_time=$(($(stamp) - t0))
echo "-- make run $run_result: window shown after $(minutes "$run_time") (screenshot: $root/root/make-run.png)"

echo "== stock Debian $(cat "$root/etc/debian_version"): make test $test_result ($(minutes "$test_time")), make run $run_result ($(minutes "$run_time"))"
[ "$test_result" = passed ] && [ "$run_result" = passed ]
