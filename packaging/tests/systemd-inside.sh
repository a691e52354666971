#!/bin/bash
# Inside the container of package-systemd.sh, as root, with systemd as PID 1 and no network: the package
# installed as an installer would (apt, through sudo), then run, stopped, restarted, crashed, hung, driven
# by the builder's verbs, reinstalled, removed and purged, and the machine compared with what it was.
# Each check that fails prints one "FAIL:" line; the exit status is 1 when any did.
# usage: systemd-inside.sh SKYPLATE_DEB
set -uo pipefail
deb=$1
service=SkyPlateService.service
bridge=SkyPlateInputBridge.service
config=/opt/skyplate/Data/Configuration.xml
logind_line="RPC access: the active session's user comes from logind"
failures=0
started=$(date +%s)
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
say() { echo "[$(($(date +%s) - started)) s] $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_until() {  # seconds command...
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
is_active() { [ "$(systemctl is-active "$1")" = active ]; }
why() { systemctl status --no-pager -n 15 "$service" 2>&1; }
main_pid() { systemctl show -p MainPID --value "$service"; }
restarted_from() { [ "$(main_pid)" != "$1" ] && [ "$(main_pid)" != 0 ] && is_active "$service"; }
journal_since() { journalctl --no-pager -q -o cat --since "@$1"; }
failed_units() { systemctl list-units --state=failed --plain --no-legend | awk '{print $1}'; }
no_failed_units() { [ -z "$(failed_units)" ] || fail "failed units: $(failed_units | tr '\n' ' ')"; }
machine_state() {
    find /etc/systemd/system /lib/systemd/system /etc/udev/rules.d /lib/udev/rules.d /usr/lib/tmpfiles.d \
        /usr/lib/modules-load.d /var/lib/systemd/deb-systemd-helper-enabled /opt /var/lib/skyplate /run/skyplate \
        -printf '%p %l %m %u:%g\n' 2>/dev/null | LC_ALL=C sort
    getent group | cut -d: -f1,4 | LC_ALL=C sort
    failed_units
}
apt_run() {  # log apt-arguments...
    local log=/tmp/$1.log
    shift
    DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@" > "$log" 2>&1 || {
        cat "$log"
        fail "apt-get $*"
        return 1
    }
    if grep -E '^(W|E): |Could not execute systemctl|warning:' "$log"; then fail "apt-get $* said the lines above"; fi
}
emulator() { /opt/skyplate/SkyPlateFrameEmulator --send /run/f.ctl "$@"; }

useradd --create-home tester
say "booted in $(systemd-analyze 2>/dev/null | sed -n 's/^Startup finished in //p')"
before=$(machine_state)

say "install, as if tester ran sudo apt install"
SUDO_USER=tester apt_run install install "$deb"
wait_until 15 is_active "$service" || fail "$service is not active: $(systemctl status --no-pager "$service")"
[ "$(systemctl show -p ConditionResult --value "$bridge")" = no ] || fail "$bridge was not skipped without /dev/uinput"
[ -d /run/skyplate/devices ] || fail "no /run/skyplate/devices"
id -nG tester | grep -qw skyplate || fail "tester is not in the group skyplate"
no_failed_units

say "the bridge's sandbox: with its condition lifted it starts and refuses a missing uinput in its own words"
probe=/run/systemd/system/$bridge.d
mkdir -p "$probe"
printf '[Unit]\nConditionPathExists=\n[Service]\nExecStart=\nExecStart=/opt/skyplate/SkyPlateInputBridge --uinput /run/no-uinput\n' \
    > "$probe/probe.conf"
systemctl daemon-reload
since=$(date +%s)
systemctl start "$bridge" 2>/dev/null
[ "$(systemctl show -p ExecMainStatus --value "$bridge")" = 2 ] ||
    fail "the sandboxed bridge did not get to its uinput check: $(systemctl status --no-pager "$bridge")"
journal_since "$since" | grep -q "no-uinput: No such file or directory" || fail "the bridge's refusal is not in the journal"
rm -rf "$probe"
systemctl daemon-reload
systemctl reset-failed "$bridge"

say "an emulated frame armed, touches on TUIO"
setsid /opt/skyplate/SkyPlateFrameEmulator --dir /run/skyplate/devices --frame preset=E65-7 --control /run/f.ctl \
    > /tmp/emulator.log 2>&1 < /dev/null &
wait_until 10 test -S /run/f.ctl || fail "the emulator did not start: $(cat /tmp/emulator.log)"
setsid oscdump -L 3333 > /tmp/tuio.log 2>&1 < /dev/null &
emulator 'wait-scans 150 10' > /dev/null || fail "the frame was not armed: $(journalctl -q -u "$service" | tail -5)"
emulator 'gesture drag 0.2 0.5 0.8 0.5' wait > /dev/null || fail "the gesture did not play"
wait_until 5 grep -q '/tuio/2Dcur.*set' /tmp/tuio.log || fail "no touch on TUIO: $(head -3 /tmp/tuio.log)"
say "TUIO: $(grep -c '/tuio/2Dcur.*set' /tmp/tuio.log) set messages"
if journalctl -q -u "$service" | grep -qF "$logind_line"; then
    say "journal: $logind_line"
elif grep -qaF "$logind_line" /opt/skyplate/SkyPlateService; then
    fail "the service never said \"$logind_line\""
else
    say "SKIP: \"$logind_line\": this build of the service does not ask logind yet"
fi

say "the bridge restarted keeps the frames' sockets; stop, start"
systemctl restart "$bridge"
[ -S /run/skyplate/devices/frame0 ] || fail "the frame's socket went with the bridge's restart: $(ls -A /run/skyplate/devices)"
t0=$(now_ms)
systemctl stop "$service"
stop_ms=$(($(now_ms) - t0))
say "systemctl stop took $stop_ms ms"
[ "$stop_ms" -lt 1000 ] || fail "the stop took $stop_ms ms"
systemctl start "$service"
is_active "$service" || fail "$service did not start again"
# The service's stop resets the frame (it reboots and comes back): armed again by the new start.
emulator 'wait-scans 150 15' > /dev/null || fail "the frame was not armed again after the restart"

say "crash restart"
pid=$(main_pid)
since=$(date +%s)
kill -SEGV "$pid"
wait_until 15 restarted_from "$pid" || fail "no restart after the crash"
sleep 4  # the builder the crash filter started waits 5 s, then asks systemd to start the service
journal_since "$since" | grep -qF "Unknown exception,We will try to restart." || fail "the crash filter said nothing"
journal_since "$since" | grep -qF "Starting the SkyPlateService in 5000 ms" || fail "the crash filter's builder did not run"
journal_since "$since" | grep -F "left-over process" && fail "a process stayed in the service's group"
pgrep -x SkyPlateBuilder > /dev/null && fail "the builder is still running: $(pgrep -ax SkyPlateBuilder)"
no_failed_units

say "watchdog: the service stopped with SIGSTOP"
pid=$(main_pid)
since=$(date +%s)
kill -STOP "$pid"
t0=$(now_ms)
wait_until 40 restarted_from "$pid" || fail "a hung service was not restarted"
say "restarted $(($(now_ms) - t0)) ms after SIGSTOP"
journal_since "$since" | grep -qi "watchdog timeout" || fail "no watchdog timeout in the journal"

say "the builder's verbs with the packaged unit"
verb_started=$(now_ms)
took() { say "$1 took $(($(now_ms) - verb_started)) ms"; verb_started=$(now_ms); }
( cd /opt/skyplate && ./SkyPlateBuilder /AutoIns > /tmp/autoins.log 2>&1 )
[ $? -eq 1 ] || fail "/AutoIns: $(cat /tmp/autoins.log)"
took /AutoIns
for shadow in /etc/systemd/system/$service /etc/udev/rules.d/ZorvaDAvaza.rules; do
    [ ! -e "$shadow" ] || fail "/AutoIns wrote $shadow"
done
wait_until 10 is_active "$service" || fail "$service is not active after /AutoIns"
[ "$(systemctl is-enabled "$service")" = enabled ] || fail "$service is not enabled after /AutoIns"
journalctl -q -u "$service" | grep -F "status=9/KILL" && fail "the builder killed the service"
/opt/skyplate/SkyPlateService /Stop > /tmp/verb.log 2>&1 || fail "SkyPlateService /Stop: $(cat /tmp/verb.log)"
wait_until 10 sh -c "[ \"\$(systemctl is-active $service)\" = inactive ]" || fail "/Stop did not stop it"
/opt/skyplate/SkyPlateService /Start > /tmp/verb.log 2>&1 || fail "SkyPlateService /Start: $(cat /tmp/verb.log)"
wait_until 10 is_active "$service" || fail "/Start did not start it"
took "/Stop and /Start"
( cd /opt/skyplate && ./SkyPlateBuilder /AutoUnins > /tmp/autounins.log 2>&1 )
[ $? -eq 1 ] || fail "/AutoUnins: $(cat /tmp/autounins.log)"
took /AutoUnins
is_active "$service" && fail "$service still runs after /AutoUnins"
[ "$(systemctl is-enabled "$service")" = disabled ] || fail "$service is not disabled after /AutoUnins"
[ -f /lib/systemd/system/$service ] || fail "/AutoUnins deleted the package's unit"
( cd /opt/skyplate && ./SkyPlateBuilder /AutoIns > /tmp/autoins.log 2>&1 )
[ "$(systemctl is-enabled "$service")" = enabled ] || fail "a second /AutoIns did not enable $service again"
wait_until 10 is_active "$service" || fail "$service is not active after the second /AutoIns"
( cd /opt/skyplate && ./SkyPlateBuilder /SetCfg TuioProfile classic > /tmp/setcfg.log 2>&1 )
[ $? -eq 1 ] || fail "/SetCfg: $(cat /tmp/setcfg.log)"
grep -q '<TuioProfile>classic</TuioProfile>' "$config" || fail "/SetCfg did not write the key"
no_failed_units

say "remove and install again: the configuration kept byte for byte, a user the administrator took out stays out"
kept=$(md5sum < "$config")
gpasswd -d tester skyplate > /dev/null
apt_run remove remove skyplate
is_active "$service" && fail "$service runs after the removal"
[ ! -e /lib/systemd/system/$service ] || fail "the unit stayed after the removal"
no_failed_units
SUDO_USER=tester apt_run reinstall install "$deb"
[ "$(md5sum < "$config")" = "$kept" ] || fail "the configuration changed: $(cat "$config")"
id -nG tester | grep -qw skyplate && fail "the reinstallation put tester back into skyplate"
wait_until 15 is_active "$service" || fail "$service is not active after the reinstallation: $(cat /tmp/reinstall.log; why)"
SUDO_USER=tester apt_run upgrade install --reinstall "$deb"
[ "$(md5sum < "$config")" = "$kept" ] || fail "the configuration changed with apt install --reinstall"
wait_until 15 is_active "$service" || fail "$service is not active after apt install --reinstall: $(why)"

say "purge"
apt_run purge purge skyplate
getent group skyplate > /dev/null && fail "the group skyplate stayed after the purge"
[ "$(machine_state)" = "$before" ] || fail "the machine changed: $(diff <(echo "$before") <(machine_state))"

say "an administrator's group skyplate and a usermod that fails"
groupadd --system skyplate
# usermod finds /etc/group locked by a live process (this shell) and gives up, as it does when another
# tool holds the lock.
echo $$ > /etc/group.lock
SUDO_USER=tester DEBIAN_FRONTEND=noninteractive apt-get -q -y install "$deb" > /tmp/usermod.log 2>&1 ||
    fail "a failing usermod failed the installation: $(cat /tmp/usermod.log)"
rm -f /etc/group.lock
grep -q "tester could not join the group skyplate" /tmp/usermod.log || fail "no word of the failed usermod: $(cat /tmp/usermod.log)"
apt_run purge-again purge skyplate
getent group skyplate > /dev/null || fail "the purge deleted the administrator's group skyplate"
groupdel skyplate
[ "$(machine_state)" = "$before" ] || fail "the machine changed: $(diff <(echo "$before") <(machine_state))"

pkill -x SkyPlateFrameEm 2>/dev/null
pkill -x oscdump 2>/dev/null
say "$failures failures"
[ "$failures" -eq 0 ]
