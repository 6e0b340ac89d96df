# Sanitizer and fuzzing builds, run on demand by scripts/check.sh (never by CI).
#   -DHX_SANITIZE=address  AddressSanitizer + UndefinedBehaviorSanitizer
#   -DHX_SANITIZE=thread   ThreadSanitizer
#   -DHX_FUZZ=ON           libFuzzer targets in fuzz/ (clang only), with ASan + UBSan
set(HX_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan + UBSan) or thread (TSan)")
set_property(CACHE HX_SANITIZE PROPERTY STRINGS "" address thread)
option(HX_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(HX_FUZZ AND NOT HX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HX_FUZZ brings its own sanitizers; leave HX_SANITIZE empty")
endif()

if(HX_SANITIZE STREQUAL "address")
  # Undefined behaviour stops the test at once so it cannot pass unnoticed.
  set(HX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(HX_SANITIZE STREQUAL "thread")
  # -O1 as ThreadSanitizer's documentation advises: reports keep their
  # frames, and the build takes half the time of -O3.
  set(HX_SANITIZER_FLAGS -fsanitize=thread)
  add_compile_options(-O1)
elseif(HX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(HX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  # Coverage for the fuzzer in every library; the fuzzer's main is linked
  # into the fuzz targets alone.
  add_compile_options(-fsanitize=fuzzer-no-link)
elseif(NOT HX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HX_SANITIZE must be address or thread, not '${HX_SANITIZE}'")
endif()

if(HX_SANITIZER_FLAGS)
  add_compile_options(${HX_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
  add_link_options(${HX_SANITIZER_FLAGS})
endif()
