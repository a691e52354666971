# oscpack (Debian liboscpack-dev) encodes the OSC bundles of the TUIO output. Its headers live in
# /usr/include/oscpack and include each other as "osc/..." and "ip/...".
find_path(OSCPACK_INCLUDE_DIR osc/OscOutboundPacketStream.h PATH_SUFFIXES oscpack REQUIRED)
find_library(OSCPACK_LIBRARY oscpack REQUIRED)
target_include_directories(ZelSource SYSTEM PUBLIC ${OSCPACK_INCLUDE_DIR})
target_link_libraries(ZelSource PUBLIC ${OSCPACK_LIBRARY})
