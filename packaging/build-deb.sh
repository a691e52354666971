#!/usr/bin/env bash
# Builds the Debian packages from the build's install layout, one line with each package's path:
#   skyplate_<version>_<arch>.deb         everything a headless kiosk needs
#     /opt/skyplate                       SkyPlateService, SkyPlateInputBridge, SkyPlateBuilder (and its
#                                         Driver/ folders), SkyPlateFrameEmulator, libTessellor.so,
#                                         libIrisbank.so, Data/
#     /lib/systemd/system                 SkyPlateService.service, SkyPlateInputBridge.service
#     /lib/udev/rules.d/60-skyplate.rules the frames' hidraw nodes for root and the group skyplate
#     /usr/lib/modules-load.d/skyplate-uinput.conf   uinput loaded at boot, for the input bridge
#     /usr/lib/tmpfiles.d/skyplate.conf   /run/skyplate/devices, which belongs to no unit
#   skyplate-config_<version>_<arch>.deb  SkyPlateConfig, its catalogues (/opt/skyplate/locale), its menu
#                                         entry and icon; depends on skyplate of the same version. Only
#                                         when the configuration program was built.
# Both carry copyright and changelog in /usr/share/doc/<package>, md5sums and versioned dependencies.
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

for file in SkyPlateService SkyPlateBuilder SkyPlateInputBridge libTessellor.so; do
    if [ ! -f "$install_dir/$file" ]; then
        echo "build-deb: $install_dir/$file is missing: build the programs first" >&2
        exit 1
    fi
done

# A package's tree with its documentation folder (the copyright, the changelog, gzip -9n as Debian keeps
# it, and the given documents) and its lintian override.
new_tree() {  # package documents...
    local root=$stage/$1
    local doc=$root/usr/share/doc/$1
    mkdir -p "$root/DEBIAN" "$doc"
    install -m 0644 "$here/debian/copyright" "$doc/copyright"
    # A native package (no Debian revision): the changelog is changelog.gz.
    sed -e "s|@VERSION@|$version|" "$here/debian/changelog.in" | gzip -9n > "$doc/changelog.gz"
    chmod 0644 "$doc/changelog.gz"
    # The one lintian override, with its reason: the install folder in /opt.
    mkdir -p "$root/usr/share/lintian/overrides"
    sed "s|@PACKAGE@|$1|" "$here/debian/lintian-overrides" > "$root/usr/share/lintian/overrides/$1"
    chmod 0644 "$root/usr/share/lintian/overrides/$1"
    shift
    while [ $# -gt 1 ]; do
        install -m 0644 "$1" "$doc/$2"
        shift 2
    done
}

is_elf() { head -c 4 "$1" | grep -qa ELF; }

# Debug information stays in the build; the packages get lean programs.
strip_programs() {  # root
    find "$1/opt" -type f \( -perm -u+x -o -name '*.so' \) -print0 |
        while IFS= read -r -d '' file; do
            if is_elf "$file"; then strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"; fi
        done
}

# Dependencies from the libraries the programs need, our own libraries found in the skyplate tree.
shared_library_depends() {  # root
    mkdir -p "$stage/shlibs/debian"
    echo "Source: skyplate" > "$stage/shlibs/debian/control"
    local elves=()
    while IFS= read -r -d '' file; do
        if is_elf "$file"; then elves+=("$file"); fi
    done < <(find "$1/opt" -type f -print0)
    (cd "$stage/shlibs" && dpkg-shlibdeps -O -l"$stage/skyplate/opt/skyplate" --ignore-missing-info "${elves[@]}" \
        2>/dev/null | sed -n 's/^shlibs:Depends=//p')
}

# dpkg takes every folder of a package's data as the package's, and removes one that no other package
# ships when it is empty after the package went: /opt (which no Debian package ships) would go with our
# purge. The entry "./opt/" leaves the data archive; the preinst makes /opt when it is missing (and a
# purge takes it again only then).
drop_opt_entry() {  # deb
    local parts=$stage/ar
    rm -rf "$parts"
    mkdir -p "$parts"
    (
        cd "$parts"
        ar x "$1"
        xz -d data.tar.xz
        tar --delete --no-recursion -f data.tar ./opt/
        xz -z data.tar
        rm -f "$1"
        ar -rcD "$1" debian-binary control.tar.xz data.tar.xz
    )
}

# Control file (from the package's template), md5sums, maintainer scripts; then the package itself.
finish_package() {  # package depends
    local package=$1
    local root=$stage/$package
    local size
    size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
    sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@DEPENDS@|$2|" -e "s|@SIZE@|$size|" \
        "$here/debian/$package.control" > "$root/DEBIAN/control"
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
        xargs -0 md5sum > DEBIAN/md5sums)
    chmod 0644 "$root/DEBIAN/md5sums"
    for script in preinst postinst prerm postrm; do
        if [ -f "$here/debian/$package.$script" ]; then
            install -m 0755 "$here/debian/$package.$script" "$root/DEBIAN/$script"
        fi
    done
    local deb=$output_dir/${package}_${version}_${arch}.deb
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
    drop_opt_entry "$deb"
    echo "$deb"
}

mkdir -p "$output_dir"

# ---- skyplate ----
new_tree skyplate "$source_dir/docs/SERVICE.md" SERVICE.md "$source_dir/SkyPlateInputBridge/README.md" InputBridge.md
root=$stage/skyplate
prefix=$root/opt/skyplate
mkdir -p "$prefix/Data"
for file in SkyPlateService SkyPlateBuilder SkyPlateInputBridge SkyPlateFrameEmulator; do
    if [ -f "$install_dir/$file" ]; then install -m 0755 "$install_dir/$file" "$prefix/"; fi
done
for file in libTessellor.so libIrisbank.so; do
    if [ -f "$install_dir/$file" ]; then install -m 0644 "$install_dir/$file" "$prefix/"; fi
done
# Data/ ships empty of what the programs write there at run time (the configuration, the command file).
find "$install_dir/Data" -mindepth 1 -maxdepth 1 ! -name Configuration.xml ! -name Message.xml \
    -exec cp -r {} "$prefix/Data/" \;
if [ -d "$install_dir/Driver" ]; then cp -r "$install_dir/Driver" "$prefix/"; fi
strip_programs "$root"
install -D -m 0644 "$here/SkyPlateService.service" "$root/lib/systemd/system/SkyPlateService.service"
install -D -m 0644 "$here/SkyPlateInputBridge.service" "$root/lib/systemd/system/SkyPlateInputBridge.service"
install -D -m 0644 "$here/skyplate-uinput.conf" "$root/usr/lib/modules-load.d/skyplate-uinput.conf"
install -D -m 0644 "$here/skyplate.tmpfiles" "$root/usr/lib/tmpfiles.d/skyplate.conf"
# The frame's rule, for the group of the users who may configure frames instead of plugdev: the packaged
# rule, and the builder's copies in Driver/ (devcon leaves the packaged rule alone, but a copy it installs
# where the package is gone must not name another group).
mkdir -p "$root/lib/udev/rules.d"
sed 's/GROUP="plugdev"/GROUP="skyplate"/' "$source_dir/SkyPlateBuilder/devcon/ZorvaDAvaza.rules" \
    > "$root/lib/udev/rules.d/60-skyplate.rules"
grep -q 'GROUP="skyplate"' "$root/lib/udev/rules.d/60-skyplate.rules" || {
    echo "build-deb: the frame's udev rule names no group to replace" >&2
    exit 1
}
find "$prefix/Driver" -name ZorvaDAvaza.rules -exec cp "$root/lib/udev/rules.d/60-skyplate.rules" {} \; 2>/dev/null || true
depends=$(shared_library_depends "$root")
finish_package skyplate "${depends:+$depends, }init-system-helpers (>= 1.54), passwd"

# ---- skyplate-config ----
desktop=$install_dir/share/applications/skyplate-config.desktop
icon=$install_dir/share/icons/hicolor/scalable/apps/skyplate-config.svg
if [ -f "$install_dir/SkyPlateConfig" ] && [ -f "$desktop" ] && [ -f "$icon" ]; then
    new_tree skyplate-config
    root=$stage/skyplate-config
    install -D -m 0755 "$install_dir/SkyPlateConfig" "$root/opt/skyplate/SkyPlateConfig"
    if [ -d "$install_dir/locale" ]; then cp -r "$install_dir/locale" "$root/opt/skyplate/"; fi
    strip_programs "$root"
    mkdir -p "$root/usr/share/applications"
    sed 's|^Exec=SkyPlateConfig|Exec=/opt/skyplate/SkyPlateConfig|' "$desktop" \
        > "$root/usr/share/applications/skyplate-config.desktop"
    install -D -m 0644 "$icon" "$root/usr/share/icons/hicolor/scalable/apps/skyplate-config.svg"
    depends=$(shared_library_depends "$root")
    finish_package skyplate-config "skyplate (= $version)${depends:+, $depends}"
fi
