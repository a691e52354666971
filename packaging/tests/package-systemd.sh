#!/usr/bin/env bash
# The packages on a real systemd: a Debian system booted in a container (systemd-nspawn, systemd as PID 1,
# a network of its own), where systemd-inside.sh installs, runs, upgrades, removes and purges them as an
# installer would (see there for every check).
#
# The container's root file system is made once with mmdebstrap from the archive this machine's apt uses
# (minbase with systemd, dbus and udev, and the packages' dependencies fetched into its apt cache, since
# the container has no network) and kept in the cache folder, keyed by what went into it; each run boots
# it with a throw-away layer on top (--volatile=overlay), so the cached root never changes. Nothing but
# the cache folder outlives the run: the container is powered off (or killed) and the work folder removed.
#
# Runs as root with mmdebstrap and systemd-nspawn (scripts/setup.sh installs them); exit 77 (skipped, with
# the reason) otherwise. Environment: SKYPLATE_CI_CACHE (default /var/cache/skyplate-ci).
# usage: package-systemd.sh INSTALL_DIR SOURCE_DIR
set -euo pipefail
install_dir=$1
source_dir=$2
cache=${SKYPLATE_CI_CACHE:-/var/cache/skyplate-ci}
version=1.0.0

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to make and boot the container"
for tool in mmdebstrap systemd-nspawn nsenter; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done

started=$(date +%s)
work=$(mktemp -d /var/tmp/skyplate-ci.XXXXXX)
nspawn_pid=""
cleanup() {
    if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$nspawn_pid" 2>/dev/null || true
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
say() { echo "[$(($(date +%s) - started)) s] $*"; }

# ---- the packages and what they need ----
mkdir -p "$work/payload"
"$source_dir/packaging/build-deb.sh" "$install_dir" "$source_dir" "$work/payload" "$version" > "$work/debs"
cp "$source_dir/packaging/tests/systemd-inside.sh" "$work/payload/"
# The dependencies of the headless package, without versions (the archive has what the build needs).
needed=$(dpkg-deb -f "$work/payload/skyplate_${version}_$(dpkg --print-architecture).deb" Depends |
         tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/[[:space:]]//g' | grep -v '^$' | LC_ALL=C sort -u | tr '\n' ' ')
# The system: systemd as init, its bus, udev, logind's PAM module; oscdump receives the touches.
base="systemd,systemd-sysv,dbus,udev,libpam-systemd,procps,liblo-tools"

# ---- the cached root file system ----
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    if grep -qE '^[[:space:]]*(deb |Types:.*\bdeb\b)' "$file"; then sources+=("$file"); fi
done
[ "${#sources[@]}" -gt 0 ] || skip "this machine's apt names no archive"
key=$( { echo "$suite $base $needed"; mmdebstrap --version; cat "${sources[@]}"; } | sha256sum | cut -c1-16)
root=$cache/root-$key
if [ ! -d "$root" ]; then
    say "making the container's root file system (once per package list) in $root"
    mkdir -p "$cache"
    rm -rf "$root.new"
    # The dependencies go into the apt cache, the lists stay: apt installs the package offline.
    # shellcheck disable=SC2086
    mmdebstrap --variant=minbase --include="$base" --skip=cleanup/apt \
        --customize-hook="chroot \"\$1\" apt-get install --download-only --yes $needed" \
        "$suite" "$root.new" "${sources[@]}" > "$work/mmdebstrap.log" 2>&1 ||
        { cat "$work/mmdebstrap.log"; rm -rf "$root.new"; echo "FAIL: mmdebstrap"; exit 1; }
    mv "$root.new" "$root"
    # One root is kept: those of other package lists go.
    find "$cache" -mindepth 1 -maxdepth 1 -name 'root-*' ! -name "root-$key" -exec rm -rf {} +
    say "root file system ready"
fi

# ---- boot ----
say "booting the container"
systemd-nspawn --register=no --keep-unit --private-network --volatile=overlay --quiet \
    --bind-ro="$work/payload:/srv/skyplate-ci" -D "$root" -b --console=pipe \
    < /dev/null > "$work/boot.log" 2>&1 &
nspawn_pid=$!

# The container's PID 1: the child of systemd-nspawn that is process 1 of its own PID namespace.
leader=""
for _ in $(seq 300); do
    for pid in $(cat "/proc/$nspawn_pid/task/"*/children 2>/dev/null); do
        if grep -qE '^NSpid:.*[[:space:]]1$' "/proc/$pid/status" 2>/dev/null; then leader=$pid; fi
    done
    [ -n "$leader" ] && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$leader" ] || { cat "$work/boot.log"; echo "FAIL: the container did not start"; exit 1; }
inside() { nsenter --target "$leader" --mount --uts --ipc --net --pid -- "$@"; }
state=""
for _ in $(seq 600); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    case "$state" in running | degraded) break ;; esac
    sleep 0.1
done
say "container up (systemd as PID 1, state $state)"

# ---- the checks ----
status=0
inside env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 /bin/bash /srv/skyplate-ci/systemd-inside.sh \
    "/srv/skyplate-ci/skyplate_${version}_$(dpkg --print-architecture).deb" || status=$?

say "powering the container off"
inside ps -eo pid,stat,comm,cgroup > "$work/processes" 2>&1 || true
inside systemctl poweroff >/dev/null 2>&1 || true
for _ in $(seq 300); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$nspawn_pid" 2>/dev/null; then
    echo "FAIL: the container did not power off within 30 s; its processes before:"
    cat "$work/processes"
    status=1
fi
say "done"
exit "$status"
