# The configuration store parses and writes its files with TinyXML (Debian libtinyxml-dev). Debian's tinyxml.h
# defines TIXML_USE_STL itself, so no compile definition is needed here.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TINYXML QUIET IMPORTED_TARGET tinyxml)
endif()
if(TARGET PkgConfig::TINYXML)
  target_link_libraries(ZelSource PUBLIC PkgConfig::TINYXML)
else()
  find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
  find_library(TINYXML_LIBRARY tinyxml REQUIRED)
  target_include_directories(ZelSource SYSTEM PUBLIC ${TINYXML_INCLUDE_DIR})
  target_link_libraries(ZelSource PUBLIC ${TINYXML_LIBRARY})
endif()
