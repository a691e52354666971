# The Debian package. "cmake --build build --target deb" builds build/packages/skyplate_<version>_<arch>.deb
# from the install layout with packaging/build-deb.sh (dpkg-deb); packaging/tests check it.
set(SKYPLATE_VERSION "1.0.0" CACHE STRING "Version of the Debian package")
set(SKYPLATE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages)

add_custom_target(deb
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/build-deb.sh ${SKYPLATE_INSTALL_DIR} ${CMAKE_SOURCE_DIR}
          ${SKYPLATE_PACKAGE_DIR} ${SKYPLATE_VERSION}
  COMMENT "Debian package into ${SKYPLATE_PACKAGE_DIR}"
  VERBATIM)
foreach(shipped SkyPlateService SkyPlateBuilder SkyPlateInputBridge SkyPlateConfig SkyPlateFrameEmulator
                Tessellor Irisbank)
  if(TARGET ${shipped})
    add_dependencies(deb ${shipped})
  endif()
endforeach()

add_subdirectory(${CMAKE_SOURCE_DIR}/packaging/tests ${CMAKE_BINARY_DIR}/packaging/tests)
