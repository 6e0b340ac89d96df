# hx_add_library(<name> [DEPS ...])
# A static library made of every source file in the calling folder (not its
# sub-folders). Public include root is the repository root, so headers are
# included by path ("vci/HxVciDevice.h").
function(hx_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# hx_add_test(<name> [LABELS ...] [DEPS ...] [SOURCES ...])
# One GoogleTest binary; its sources default to every .cpp of the calling
# folder. Tests are discovered at run time so the build never runs them.
function(hx_add_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT" "LABELS;DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hx_test_support ${ARG_DEPS})
  # GoogleTest's assertion macros expand to if/else: an unbraced
  # `if (c) EXPECT_...;` is fine. Case tables leave trailing members at
  # their defaults on purpose.
  target_compile_options(${name} PRIVATE -Wno-dangling-else -Wno-missing-field-initializers)
  target_compile_definitions(${name} PRIVATE
    HX_TESTDATA_DIR="${HX_TESTDATA_DIR}"
    HX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # RUN_SERIAL: tests that measure their own CPU time run alone, so that
  # other tests do not share the caches they measure through.
  set(serial FALSE)
  if(ARG_RUN_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8")
endfunction()
