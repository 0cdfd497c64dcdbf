# libFuzzer targets for the HTTP request reader with its header lookup, the upgrade and
# token checks, and the WebSocket handshake, frame reader and message assembly. Built only
# when clang with libFuzzer is available (Debian: clang, libclang-rt-14-dev).
#
# CTest runs each target for NORVEX_FUZZ_SECONDS (default 60) over its seed corpus in
# tests/fuzz/<target>/ (label "fuzz"; skip with ctest -LE fuzz). A longer run, for
# example an hour, with the crashing inputs kept:
#   FUZZ_ARTIFACTS=/tmp/fuzz-found tests/fuzz/http/run_http_fuzz.sh \
#     <build>/tests/fuzz-http/fuzz_ws_codec tests/fuzz/ws_codec 3600 -jobs=1
include(ExternalProject)

set(NORVEX_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under CTest")
find_program(NORVEX_CLANGXX NAMES clang++ clang++-14)

set(_fuzz_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe)
if(NORVEX_CLANGXX)
  file(WRITE ${_fuzz_probe_dir}/probe.cpp
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${NORVEX_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
    WORKING_DIRECTORY ${_fuzz_probe_dir}
    RESULT_VARIABLE _fuzz_probe_result OUTPUT_QUIET ERROR_QUIET)
endif()

if(NOT NORVEX_CLANGXX OR NOT _fuzz_probe_result EQUAL 0)
  message(STATUS "HTTP fuzz targets: not built (no clang++ with libFuzzer)")
  return()
endif()

set(_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(_fuzz_project ${_fuzz_dir}/http)
set(_fuzz_build ${CMAKE_CURRENT_BINARY_DIR}/fuzz-http)
ExternalProject_Add(http_fuzzers
  SOURCE_DIR ${_fuzz_project}
  BINARY_DIR ${_fuzz_build}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${NORVEX_CLANGXX}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DNORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

foreach(target http_request http_access ws_codec)
  add_test(NAME fuzz_${target}
    COMMAND bash ${_fuzz_project}/run_http_fuzz.sh ${_fuzz_build}/fuzz_${target}
            ${_fuzz_dir}/${target} ${NORVEX_FUZZ_SECONDS})
  math(EXPR _fuzz_timeout "${NORVEX_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT ${_fuzz_timeout})
endforeach()
