#!/usr/bin/env bash
# Builds the Debian package skyplate_<version>_<arch>.deb from the build's install layout:
#   /opt/skyplate                     the programs, libTessellor.so and libIrisbank.so, Data/, Driver/
#   /lib/systemd/system               SkyPlateService.service, SkyPlateInputBridge.service
#   /lib/udev/rules.d/60-skyplate.rules   the frames' hidraw nodes for root and the group skyplate
#   /usr/lib/modules-load.d/skyplate-uinput.conf   uinput loaded at boot, for the input bridge
#   /usr/share/applications, /usr/share/icons   the configuration program's menu entry and icon
# usage: build-deb.sh INSTALL_DIR SOURCE_DIR OUTPUT_DIR VERSION
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 INSTALL_DIR SOURCE_DIR OUTPUT_DIR VERSION" >&2
    exit 2
fi
install_dir=$(realpath "$1")
source_dir=$(realpath "$2")
output_dir=$3
version=$4
here=$source_dir/packaging
arch=$(dpkg --print-architecture)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
prefix=$root/opt/skyplate
mkdir -p "$prefix" "$root/DEBIAN"

# Programs and libraries: the first group must be there, the rest ships when it was built.
for file in SkyPlateService SkyPlateBuilder SkyPlateInputBridge libTessellor.so; do
    if [ ! -f "$install_dir/$file" ]; then
        echo "build-deb: $install_dir/$file is missing: build the programs first" >&2
        exit 1
    fi
done
for file in SkyPlateService SkyPlateBuilder SkyPlateInputBridge SkyPlateConfig SkyPlateFrameEmulator; do
    [ -f "$install_dir/$file" ] && install -m 0755 "$install_dir/$file" "$prefix/"
done
for file in libTessellor.so libIrisbank.so; do
    [ -f "$install_dir/$file" ] && install -m 0644 "$install_dir/$file" "$prefix/"
done
# Data/ ships empty of what the programs write there at run time (the configuration, the command file).
mkdir -p "$prefix/Data"
find "$install_dir/Data" -mindepth 1 -maxdepth 1 ! -name Configuration.xml ! -name Message.xml \
    -exec cp -r {} "$prefix/Data/" \;
for folder in Driver locale; do
    [ -d "$install_dir/$folder" ] && cp -r "$install_dir/$folder" "$prefix/"
done
# Debug information stays in the build; the package gets lean programs.
find "$prefix" -type f \( -perm -u+x -o -name '*.so' \) -exec sh -c \
    'head -c 4 "$1" | grep -qa ELF && strip --strip-unneeded "$1"' _ {} \;

install -D -m 0644 "$here/SkyPlateService.service" "$root/lib/systemd/system/SkyPlateService.service"
install -D -m 0644 "$here/SkyPlateInputBridge.service" "$root/lib/systemd/system/SkyPlateInputBridge.service"
install -D -m 0644 "$here/skyplate-uinput.conf" "$root/usr/lib/modules-load.d/skyplate-uinput.conf"
# The builder's rule, for the group of the users who may configure frames instead of plugdev.
mkdir -p "$root/lib/udev/rules.d"
sed 's/GROUP="plugdev"/GROUP="skyplate"/' "$source_dir/SkyPlateBuilder/devcon/ZorvaDAvaza.rules" \
    > "$root/lib/udev/rules.d/60-skyplate.rules"
grep -q 'GROUP="skyplate"' "$root/lib/udev/rules.d/60-skyplate.rules" || {
    echo "build-deb: the frame's udev rule names no group to replace" >&2
    exit 1
}
# The configuration program's menu entry and icon, which its build puts into share/ of the install layout.
desktop=$install_dir/share/applications/skyplate-config.desktop
icon=$install_dir/share/icons/hicolor/scalable/apps/skyplate-config.svg
if [ -f "$prefix/SkyPlateConfig" ] && [ -f "$desktop" ] && [ -f "$icon" ]; then
    mkdir -p "$root/usr/share/applications"
    sed 's|^Exec=SkyPlateConfig|Exec=/opt/skyplate/SkyPlateConfig|' "$desktop" \
        > "$root/usr/share/applications/skyplate-config.desktop"
    install -D -m 0644 "$icon" "$root/usr/share/icons/hicolor/scalable/apps/skyplate-config.svg"
fi

# Dependencies from the libraries the programs need; our own libraries come with the package.
mkdir -p "$stage/debian"
echo "Source: skyplate" > "$stage/debian/control"
elves=$(find "$prefix" -type f -exec sh -c 'head -c 4 "$1" | grep -qa ELF && echo "$1"' _ {} \;)
# shellcheck disable=SC2086
depends=$(cd "$stage" && dpkg-shlibdeps -O -l"$prefix" --ignore-missing-info $elves 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
depends="${depends:+$depends, }init-system-helpers, passwd"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@DEPENDS@|$depends|" -e "s|@SIZE@|$size|" \
    "$here/debian/control.in" > "$root/DEBIAN/control"
for script in postinst prerm postrm; do
    install -m 0755 "$here/debian/$script" "$root/DEBIAN/$script"
done

mkdir -p "$output_dir"
package=$output_dir/skyplate_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "$package"
