# The user session's launcher asks systemd-logind who is at the seat, through sd-login (Debian
# libsystemd-dev). Private: nothing outside the platform code sees its header.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(ZelSource PRIVATE PkgConfig::LIBSYSTEMD)
