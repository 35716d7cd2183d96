#!/bin/bash
# Runs the given commands, one after the other, in a pristine Debian 12 root
# (debootstrap --variant=minbase bookworm), as a newcomer on a fresh machine
# would: first the README's own first line (install make and git), then a
# clone of this repository's committed state, then each command in the clone,
# as root. Nothing installed on this machine reaches the commands, so a
# package missing from the project's lists (tools/build/deps.sh, which the
# Makefile's goals run) fails them.
#
#   tools/ci/pristine-root.sh COMMAND...
#
# Needs root (chroot and mounts) and about 8 GB of disk under /var/tmp. Kept
# between runs in PRISTINE_CACHE (${XDG_CACHE_HOME:-~/.cache}/valdrune/pristine),
# each only a cache of what would be fetched or made again:
#   bookworm-minbase.tar  the untouched debootstrap root, unpacked afresh each run
#   apt/                  the .deb files apt downloaded (apt still installs each)
#   valdrune/             the root's ~/.cache/valdrune: Qt for Windows, keyed by
#                         its recipe; PRISTINE_QT_CACHE=off leaves it and the
#                         ../shared/cache archive out, so Qt is built
# The time of each step is printed at the end, also when one fails.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
suite=bookworm
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${PRISTINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/valdrune/pristine}
qt_cache=${PRISTINE_QT_CACHE:-on}
inside=/src/$(basename "$repo")

[ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "pristine-root.sh: needs root, for debootstrap, chroot and mounts" >&2; exit 1; }
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "pristine-root.sh: note: only committed changes are tested; the work tree has others" >&2
fi

# The time of each step, printed at the end however the run ends.
steps=()
starts=()
times=()
results=()
run_start=$(date +%s)
report() {
  local i
  echo
  echo "Steps in the pristine root (wall time):"
  for i in "${!steps[@]}"; do
    [ "${results[$i]}" != stopped ] || times[i]=$(($(date +%s) - starts[i]))
    printf '  %-8s %6ss  %s\n' "${results[$i]}" "${times[$i]}" "${steps[$i]}"
  done
  printf '  %-8s %6ss  %s\n' total "$(($(date +%s) - run_start))" "(with making and removing the root)"
}
step() {
  local name=$1 start rc=0 i=${#steps[@]}
  shift
  echo
  echo "=== $name"
  start=$(date +%s)
  steps+=("$name")
  starts+=("$start")
  times+=(0)
  results+=(stopped)
  # In the background, so that a signal ends the run at once, not after the
  # step: the cleanup then ends what still runs in the root.
  "$@" &
  wait $! || rc=$?
  times[i]=$(($(date +%s) - start))
  results[i]=$([ $rc = 0 ] && echo ok || echo failed)
  return $rc
}

# The host needs debootstrap for the first run only.
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi
mkdir -p "$cache/apt" "$cache/valdrune"
make_tarball() {
  local tmp
  tmp=$(mktemp -d /var/tmp/valdrune-debootstrap.XXXXXX)
  debootstrap --variant=minbase "$suite" "$tmp" "$mirror" >"$tmp.log" 2>&1 || { tail -n 20 "$tmp.log"; return 1; }
  chmod 755 "$tmp"
  tar -C "$tmp" -cf "$cache/$suite-minbase.tar.tmp" .
  mv "$cache/$suite-minbase.tar.tmp" "$cache/$suite-minbase.tar"
  rm -rf "$tmp" "$tmp.log"
}

root=$(mktemp -d /var/tmp/valdrune-pristine.XXXXXX)
# The .deb files of folder $1 that folder $2 lacks, linked into it (copied
# across file systems); only the packages, never apt's lock file.
debs() {
  find "$1" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$2/" {} + 2>/dev/null ||
    find "$1" -maxdepth 1 -name '*.deb' -exec cp -n -t "$2/" {} +
}
# The processes still running in the root (a wine server, Xvfb).
in_root_pids() {
  local pid
  for pid in /proc/[0-9]*; do
    if [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ]; then echo "${pid#/proc/}"; fi
  done
}
# The mount points in the root, the deepest first.
mounts_in_root() {
  awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}
# Every process still running in the root is ended, then every mount in it
# undone, and the root is removed only once nothing is mounted in it any
# more: a bind mount left in place would take the host's files with it.
cleanup() {
  local rc=$? i pids point
  trap - EXIT INT TERM
  for i in $(seq 20); do
    pids=$(in_root_pids)
    [ -n "$pids" ] || break
    kill -9 $pids 2>/dev/null || true
    sleep 0.5
  done
  for i in 1 2 3 4 5; do
    [ -n "$(mounts_in_root)" ] || break
    for point in $(mounts_in_root); do
      umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
    sleep 1
  done
  if [ -n "$(mounts_in_root)" ]; then
    echo "pristine-root.sh: $root is still mounted on; left in place" >&2
  else
    # The packages this run downloaded join the cache.
    debs "$root/var/cache/apt/archives" "$cache/apt" || true
    rm -rf "$root"
  fi
  report
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bind() { # bind SOURCE TARGET [ro]
  mkdir -p "$2"
  mount --rbind "$1" "$2"
  mount --make-rslave "$2"
  [ "${3:-}" != ro ] || mount -o remount,bind,ro "$2"
}

unpack_root() {
  [ -f "$cache/$suite-minbase.tar" ] || make_tarball
  tar -C "$root" -xf "$cache/$suite-minbase.tar"
  # A root folder is open to every user (tests run programs as nobody);
  # mktemp made it private.
  chmod 755 "$root"
  mount -t proc proc "$root/proc"
  bind /sys "$root/sys"
  bind /dev "$root/dev"
  # Linked, not mounted, so that runs side by side do not share apt's lock.
  debs "$cache/apt" "$root/var/cache/apt/archives"
  if [ "$qt_cache" != off ]; then
    bind "$cache/valdrune" "$root/root/.cache/valdrune"
    [ ! -d "$repo/../shared" ] || bind "$repo/../shared" "$root/src/shared" ro
  fi
  bind "$repo" "$root/mnt/origin" ro
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# A login as root on a fresh machine: a clean environment, the POSIX locale.
in_root() {
  local env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb CI="${CI:-}")
  [ -z "${JOBS:-}" ] || env+=(JOBS="$JOBS")
  [ "$qt_cache" != off ] || env+=(QT_WIN_CACHE=)
  chroot "$root" /usr/bin/env -i "${env[@]}" /bin/bash -c "$1"
}

step "make the root" unpack_root
step "apt-get install make git" in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq make git >/dev/null'
step "git clone" in_root "git clone -q /mnt/origin $inside"
for command in "$@"; do
  step "$command" in_root "cd $inside && $command"
done
