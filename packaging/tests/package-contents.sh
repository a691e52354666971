#!/usr/bin/env bash
# The package as dpkg-deb reads it back: every file where it belongs with its mode and owner, nothing
# outside the folders we ship into, no file the programs write at run time, the control data, and units
# and rule that say what they must.
# usage: package-contents.sh INSTALL_DIR SOURCE_DIR
set -euo pipefail
install_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb=$("$source_dir/packaging/build-deb.sh" "$install_dir" "$source_dir" "$work/out" 0.0.1)
[ "$(basename "$deb")" = "skyplate_0.0.1_$(dpkg --print-architecture).deb" ] || fail "package named $deb"
listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')

expect() {  # mode owner path
    grep -qxF -- "$1 $2 $3" <<<"$listing" || fail "not in the package: $3 ($1 $2)"
}
for program in SkyPlateService SkyPlateBuilder SkyPlateInputBridge; do
    expect -rwxr-xr-x root/root "./opt/skyplate/$program"
done
expect -rw-r--r-- root/root ./opt/skyplate/libTessellor.so
expect drwxr-xr-x root/root ./opt/skyplate/Data/
expect -rw-r--r-- root/root ./lib/systemd/system/SkyPlateService.service
expect -rw-r--r-- root/root ./lib/systemd/system/SkyPlateInputBridge.service
expect -rw-r--r-- root/root ./lib/udev/rules.d/60-skyplate.rules
expect -rw-r--r-- root/root ./usr/lib/modules-load.d/skyplate-uinput.conf
if [ -f "$install_dir/SkyPlateConfig" ]; then
    expect -rwxr-xr-x root/root ./opt/skyplate/SkyPlateConfig
    expect -rw-r--r-- root/root ./usr/share/applications/skyplate-config.desktop
    expect -rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/skyplate-config.svg
fi

# Only our folders, and the folders above them.
while read -r path; do
    case "$path" in
        ./opt/skyplate/* | ./lib/systemd/system/* | ./lib/udev/rules.d/* | ./usr/lib/modules-load.d/* | \
            ./usr/share/applications/* | ./usr/share/icons/hicolor/*) ;;
        ./ | ./opt/ | ./lib/ | ./lib/systemd/ | ./lib/udev/ | ./usr/ | ./usr/lib/ | ./usr/share/ | \
            ./usr/share/icons/) ;;
        *) fail "outside our folders: $path" ;;
    esac
done < <(awk '{print $3}' <<<"$listing")
grep -qE 'Data/(Configuration|Message)\.xml$' <<<"$listing" && fail "a file written at run time is packaged"

# Control data.
[ "$(dpkg-deb -f "$deb" Package)" = skyplate ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libevdev2 libc6 init-system-helpers passwd; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -q libTessellor <<<"$depends" && fail "Depends names our own library: $depends"
for script in postinst prerm postrm; do
    dpkg-deb -I "$deb" "$script" > "$work/$script" || fail "no $script"
    sh -n "$work/$script" || fail "$script is no valid shell script"
done

# What the units and the rule say.
dpkg-deb -x "$deb" "$work/root"
bridge_unit=$work/root/lib/systemd/system/SkyPlateInputBridge.service
for line in "Before=SkyPlateService.service" "ExecStart=/opt/skyplate/SkyPlateInputBridge \$SKYPLATE_BRIDGE_OPTIONS" \
            "EnvironmentFile=-/etc/default/skyplate-input-bridge" "Type=notify" \
            "RestartPreventExitStatus=2" "WantedBy=multi-user.target"; do
    grep -qxF "$line" "$bridge_unit" || fail "the bridge's unit lacks $line"
done
# The packaged service unit is the one the service's /Install verb writes for a program in /opt/skyplate
# (run here from a copy, with a systemctl of the test's own that does nothing).
mkdir -p "$work/verb/opt/skyplate" "$work/verb/units" "$work/verb/bin"
cp "$install_dir/SkyPlateService" "$work/verb/opt/skyplate/"
printf '#!/bin/sh\nexit 0\n' > "$work/verb/bin/systemctl"
chmod +x "$work/verb/bin/systemctl"
PATH="$work/verb/bin:$PATH" SKYPLATE_UNIT_DIR="$work/verb/units" SKYPLATE_EVENT_LOG="$work/verb/events.log" \
    "$work/verb/opt/skyplate/SkyPlateService" /Install 2> "$work/verb/install.err" || fail "/Install: $(cat "$work/verb/install.err")"
sed "s|$work/verb/opt/skyplate|/opt/skyplate|g" "$work/verb/units/SkyPlateService.service" > "$work/verb/expected.service"
diff "$work/verb/expected.service" "$work/root/lib/systemd/system/SkyPlateService.service" > "$work/verb/unit.diff" ||
    fail "the packaged service unit differs from what /Install writes: $(cat "$work/verb/unit.diff")"
grep -q 'SUBSYSTEM=="hidraw", KERNELS=="\*:7A1C:\*", MODE="0660", GROUP="skyplate"' \
    "$work/root/lib/udev/rules.d/60-skyplate.rules" || fail "the udev rule does not give the frames to skyplate"
if [ -f "$work/root/usr/share/applications/skyplate-config.desktop" ]; then
    grep -qxF "Exec=/opt/skyplate/SkyPlateConfig" "$work/root/usr/share/applications/skyplate-config.desktop" ||
        fail "the desktop entry does not start the packaged program"
fi

[ "$failures" -eq 0 ] && echo "package contents as expected: $(wc -l <<<"$listing") entries"
exit $((failures > 0))
