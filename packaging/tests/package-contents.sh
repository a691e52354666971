#!/usr/bin/env bash
# The packages as dpkg-deb reads them back: every file where it belongs with its mode and owner, nothing
# outside the folders we ship into, no file the programs write at run time, the configuration program
# only in skyplate-config, the control data, units, rule and tmpfiles.d that say what they must; and
# lintian's verdict.
# usage: package-contents.sh INSTALL_DIR SOURCE_DIR
set -euo pipefail
install_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

arch=$(dpkg --print-architecture)
"$source_dir/packaging/build-deb.sh" "$install_dir" "$source_dir" "$work/out" 0.0.1 > "$work/debs"
deb=$work/out/skyplate_0.0.1_$arch.deb
config_deb=$work/out/skyplate-config_0.0.1_$arch.deb
[ "$(head -1 "$work/debs")" = "$deb" ] || fail "first package named $(head -1 "$work/debs")"
if [ -f "$install_dir/SkyPlateConfig" ]; then
    [ "$(sed -n 2p "$work/debs")" = "$config_deb" ] || fail "second package named $(sed -n 2p "$work/debs")"
fi
listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')

expect() {  # mode owner path [listing]
    grep -qxF -- "$1 $2 $3" <<<"${4:-$listing}" || fail "not in the package: $3 ($1 $2)"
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
expect -rw-r--r-- root/root ./usr/lib/tmpfiles.d/skyplate.conf
for file in copyright changelog.gz; do expect -rw-r--r-- root/root "./usr/share/doc/skyplate/$file"; done
# The headless package holds nothing of the configuration program: a kiosk pulls in no toolkit.
grep -qE 'SkyPlateConfig|/locale/|applications|icons' <<<"$listing" && fail "the configuration program is in skyplate"
if [ -f "$install_dir/SkyPlateConfig" ]; then
    config_listing=$(dpkg-deb -c "$config_deb" | awk '{print $1, $2, $6}')
    expect -rwxr-xr-x root/root ./opt/skyplate/SkyPlateConfig "$config_listing"
    expect -rw-r--r-- root/root ./usr/share/applications/skyplate-config.desktop "$config_listing"
    expect -rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/skyplate-config.svg "$config_listing"
    expect -rw-r--r-- root/root ./usr/share/doc/skyplate-config/copyright "$config_listing"
    [ "$(dpkg-deb -f "$config_deb" Depends | cut -d, -f1)" = "skyplate (= 0.0.1)" ] ||
        fail "skyplate-config does not depend on skyplate of its version: $(dpkg-deb -f "$config_deb" Depends)"
    grep -q libwx <<<"$(dpkg-deb -f "$config_deb" Depends)" || fail "skyplate-config lacks its toolkit"
fi

# Only our folders, and the folders above them.
while read -r path; do
    case "$path" in
        ./opt/skyplate/* | ./lib/systemd/system/* | ./lib/udev/rules.d/* | ./usr/lib/modules-load.d/* | \
            ./usr/lib/tmpfiles.d/* | ./usr/share/doc/skyplate/* | ./usr/share/lintian/overrides/*) ;;
        ./ | ./opt/ | ./lib/ | ./lib/systemd/ | ./lib/udev/ | ./usr/ | ./usr/lib/ | ./usr/share/ | \
            ./usr/share/doc/ | ./usr/share/lintian/) ;;
        *) fail "outside our folders: $path" ;;
    esac
done < <(awk '{print $3}' <<<"$listing")
grep -qE 'Data/(Configuration|Message)\.xml$' <<<"$listing" && fail "a file written at run time is packaged"

# Control data.
[ "$(dpkg-deb -f "$deb" Package)" = skyplate ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libevdev2 libc6 "init-system-helpers (>= " passwd; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -q libTessellor <<<"$depends" && fail "Depends names our own library: $depends"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx ./md5sums || fail "no md5sums"
for script in postinst prerm postrm; do
    dpkg-deb -I "$deb" "$script" > "$work/$script" || fail "no $script"
    sh -n "$work/$script" || fail "$script is no valid shell script"
done

# What the units and the rule say.
dpkg-deb -x "$deb" "$work/root"
bridge_unit=$work/root/lib/systemd/system/SkyPlateInputBridge.service
for line in "Before=SkyPlateService.service" "ExecStart=/opt/skyplate/SkyPlateInputBridge \$SKYPLATE_BRIDGE_OPTIONS" \
            "EnvironmentFile=-/etc/default/skyplate-input-bridge" "Type=notify" "ConditionPathExists=/dev/uinput" \
            "RestartPreventExitStatus=2" "WantedBy=multi-user.target" "ReadWritePaths=-/run/skyplate/devices"; do
    grep -qxF "$line" "$bridge_unit" || fail "the bridge's unit lacks $line"
done
grep -q '^RuntimeDirectory' "$bridge_unit" && fail "the bridge's unit owns a runtime folder"
for unit in "$bridge_unit" "$work/root/lib/systemd/system/SkyPlateService.service"; do
    documentation=$(sed -n 's|^Documentation=file:||p' "$unit")
    [ -n "$documentation" ] && [ -f "$work/root$documentation" ] || fail "$(basename "$unit") names no shipped document"
done
grep -qxF "d /run/skyplate/devices 0755 root root -" "$work/root/usr/lib/tmpfiles.d/skyplate.conf" ||
    fail "tmpfiles.d does not make /run/skyplate/devices"
# The packaged service unit is the one the service's /Install verb writes for a program in /opt/skyplate,
# with the package's documentation and sandbox added (run here from a copy, with a systemctl of the test's
# own that does nothing).
mkdir -p "$work/verb/opt/skyplate" "$work/verb/units" "$work/verb/bin"
cp "$install_dir/SkyPlateService" "$work/verb/opt/skyplate/"
printf '#!/bin/sh\nexit 0\n' > "$work/verb/bin/systemctl"
chmod +x "$work/verb/bin/systemctl"
PATH="$work/verb/bin:$PATH" SKYPLATE_UNIT_DIR="$work/verb/units" SKYPLATE_EVENT_LOG="$work/verb/events.log" \
    "$work/verb/opt/skyplate/SkyPlateService" /Install 2> "$work/verb/install.err" || fail "/Install: $(cat "$work/verb/install.err")"
sed "s|$work/verb/opt/skyplate|/opt/skyplate|g" "$work/verb/units/SkyPlateService.service" > "$work/verb/expected.service"
package_only='^(#|Documentation=|NoNewPrivileges=|Protect|Private|Restrict|LockPersonality=|SystemCallArchitectures=)'
grep -vE "$package_only" "$work/root/lib/systemd/system/SkyPlateService.service" > "$work/verb/packaged.service"
diff "$work/verb/expected.service" "$work/verb/packaged.service" > "$work/verb/unit.diff" ||
    fail "the packaged service unit differs from what /Install writes: $(cat "$work/verb/unit.diff")"
grep -q 'SUBSYSTEM=="hidraw", KERNELS=="\*:7A1C:\*", MODE="0660", GROUP="skyplate"' \
    "$work/root/lib/udev/rules.d/60-skyplate.rules" || fail "the udev rule does not give the frames to skyplate"
if [ -f "$config_deb" ]; then
    dpkg-deb -x "$config_deb" "$work/config-root"
    grep -qxF "Exec=/opt/skyplate/SkyPlateConfig" "$work/config-root/usr/share/applications/skyplate-config.desktop" ||
        fail "the desktop entry does not start the packaged program"
fi
grep -l 'GROUP="plugdev"' -r "$work/root/opt/skyplate/Driver" && fail "a rule of the builder's names another group"

# lintian, Debian's package checker: nothing at error or warning level (the one override, /opt, ships in the
# packages with its reason).
if command -v lintian >/dev/null; then
    # shellcheck disable=SC2046
    lintian --fail-on error,warning $(cat "$work/debs") \
        > "$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
else
    fail "lintian is missing (scripts/setup.sh installs it)"
fi

[ "$failures" -eq 0 ] && echo "package contents as expected: $(wc -l <<<"$listing") entries; lintian clean"
exit $((failures > 0))
