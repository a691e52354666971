# skyplate_add_gtest(NAME LABELS <labels...> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary, its cases registered with CTest under the given labels:
#   unit     - pure in-process tests
#   device   - uses emulated HID devices (HIDSOCK sockets)
#   netns    - needs its own network namespace (run as root; fixed ports)
#   display  - needs an X display (Xvfb)
#   integration - the whole service with emulated frames
#   threaded - (add beside another label) also run under ThreadSanitizer
find_package(GTest REQUIRED)
include(GoogleTest)

function(skyplate_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SKYPLATE_TEST_OUTPUT_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The sanitizer runs build only the binaries whose tests they run: unit_tests and threaded_tests.
  foreach(label unit threaded)
    if(label IN_LIST ARG_LABELS)
      string(TOUPPER ${label} upper)
      set_property(GLOBAL APPEND PROPERTY SKYPLATE_${upper}_TESTS ${name})
    endif()
  endforeach()
  # CMake 3.25's test discovery writes list-valued properties unquoted, so a second label (or a second
  # environment variable) would be read as a property name. The labels are therefore joined into one
  # ("unit+threaded"); ctest -L and -LE match labels by regular expression, so "-L threaded" still finds it.
  string(REPLACE ";" "+" joined_labels "${ARG_LABELS}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${SKYPLATE_TEST_OUTPUT_DIR}
    PROPERTIES LABELS ${joined_labels} TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT SKYPLATE_INSTALL_DIR=${SKYPLATE_INSTALL_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()
