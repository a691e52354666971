#!/usr/bin/env bash
# Installs the package with dpkg, removes it and purges it, checking each state: programs, units enabled
# and then gone, the group, the bridge's one-line refusal without uinput, and the machine as it was
# before (units, unit state, groups). Runs only as root where systemd is not the running init (a CI
# container): there the maintainer scripts enable the units for the next boot and start nothing, so no
# real unit ever runs against real devices. Whatever fails, the package is purged before the test ends.
# Exit 77: skipped, with the reason.
# usage: package-install.sh INSTALL_DIR SOURCE_DIR
set -euo pipefail
install_dir=$1
source_dir=$2

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to install with dpkg"
[ ! -d /run/systemd/system ] || skip "systemd runs here: installing would start the real units"
! dpkg-query -W -f='${Status}' skyplate 2>/dev/null | grep -q installed ||
    skip "a skyplate package is installed on this machine; the test leaves it alone"
! getent group skyplate >/dev/null || skip "the group skyplate exists already"
[ ! -e /opt/skyplate ] || skip "/opt/skyplate exists already"

work=$(mktemp -d)
# None of these existed before (checked above): whatever the scripts under test left, the test removes.
cleanup() {
    dpkg --purge skyplate >/dev/null 2>&1 || true
    if getent group skyplate >/dev/null; then groupdel skyplate || true; fi
    rm -rf /opt/skyplate "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
machine_state() {
    find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled /lib/systemd/system \
        /lib/udev/rules.d /usr/lib/modules-load.d -printf '%p %l\n' 2>/dev/null | sort
    cat /etc/group /etc/gshadow
}
ours_running() {  # a process started from the installed folder
    for exe in /proc/[0-9]*/exe; do
        case "$(readlink "$exe" 2>/dev/null)" in /opt/skyplate/*) return 0 ;; esac
    done
    return 1
}
machine_state > "$work/before"
"$source_dir/packaging/build-deb.sh" "$install_dir" "$source_dir" "$work/out" 0.0.1 > "$work/debs"
deb=$(head -1 "$work/debs")

# Install, as if "nobody" had run it through sudo.
SUDO_USER=nobody dpkg --install "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg --install"; }
[ "$(dpkg-query -W -f='${Status}' skyplate)" = "install ok installed" ] || fail "not installed"
for unit in SkyPlateService SkyPlateInputBridge; do
    [ -f "/lib/systemd/system/$unit.service" ] || fail "$unit.service not installed"
    [ "$(readlink "/etc/systemd/system/multi-user.target.wants/$unit.service")" = "/lib/systemd/system/$unit.service" ] ||
        fail "$unit.service not enabled"
done
gid=$(getent group skyplate | cut -d: -f3) || fail "no group skyplate"
[ "${gid:-1000}" -lt 1000 ] || fail "skyplate is no system group (gid ${gid:-none})"
getent group skyplate | cut -d: -f4 | tr , '\n' | grep -qx nobody || fail "the sudo user is not in skyplate"
ours_running && fail "something from /opt/skyplate runs: the scripts started a unit without systemd"
# The installed programs find their libraries in their folder.
/opt/skyplate/SkyPlateService /CheckFiles > "$work/check.log" 2>&1 || fail "SkyPlateService /CheckFiles: $(cat "$work/check.log")"
# Without uinput the bridge says why in one line and exits 2.
status=0
/opt/skyplate/SkyPlateInputBridge --dir "$work/devices" --uinput "$work/no-uinput" 2> "$work/bridge.err" || status=$?
[ "$status" -eq 2 ] || fail "the bridge without uinput ended with $status"
[ "$(wc -l < "$work/bridge.err")" -eq 1 ] && grep -q "no-uinput: No such file or directory" "$work/bridge.err" ||
    fail "the bridge's refusal: $(cat "$work/bridge.err")"

# What the service writes beside its programs stays on removal and goes with the purge.
echo "<Configuration/>" > /opt/skyplate/Data/Configuration.xml
dpkg --remove skyplate > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg --remove"; }
for unit in SkyPlateService SkyPlateInputBridge; do
    [ ! -e "/lib/systemd/system/$unit.service" ] || fail "$unit.service left after removal"
    [ "$(readlink "/etc/systemd/system/$unit.service")" = /dev/null ] || fail "$unit.service is not masked"
done
[ ! -e /opt/skyplate/SkyPlateService ] || fail "the programs left after removal"
[ -f /opt/skyplate/Data/Configuration.xml ] || fail "the configuration went with the removal"
getent group skyplate >/dev/null || fail "the group went with the removal"

dpkg --purge skyplate > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
[ ! -e /opt/skyplate ] || fail "/opt/skyplate left after the purge: $(find /opt/skyplate)"
[ ! -e /var/lib/skyplate ] || fail "/var/lib/skyplate left after the purge"
! getent group skyplate >/dev/null || fail "the group left after the purge"
dpkg-query -W -f='${Status}' skyplate 2>/dev/null | grep -q "not-installed" || ! dpkg-query -W skyplate >/dev/null 2>&1 ||
    fail "dpkg still knows skyplate: $(dpkg-query -W -f='${Status}' skyplate)"
machine_state > "$work/after"
diff "$work/before" "$work/after" > "$work/changed" || fail "the machine changed: $(cat "$work/changed")"

[ "$failures" -eq 0 ] && echo "installed, removed and purged; nothing left behind"
exit $((failures > 0))
