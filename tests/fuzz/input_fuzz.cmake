# libFuzzer targets of the other readers of outside input: os-release (ParseOsRelease), the
# subscription release index (NewestReleaseFromIndex), the override repository URL and
# the helper rewrite (IsValidOverrideRepoUrl, RewriteHelperUrl), and the web session's
# requests through the controller with stand-in steps. Sources in tests/fuzz/input/, seed
# corpora in tests/fuzz/<target>/. Built only when clang with libFuzzer is available
# (Debian: clang, libclang-rt-14-dev).
#
# CTest runs each target for NORVEX_FUZZ_SECONDS (default 60, label "fuzz"; skip with
# ctest -LE fuzz). The one-hour run, with the corpus grown in a copy and crashing inputs
# kept (the session target logs one line per ended session, hence -close_fd_mask=2):
#   mkdir -p /tmp/fuzz-long/os_release-artifacts && cp -r tests/fuzz/os_release /tmp/fuzz-long/
#   nohup <build>/tests/fuzz-input/fuzz_os_release -max_total_time=3600 -timeout=10 \
#     -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
#     -artifact_prefix=/tmp/fuzz-long/os_release-artifacts/ /tmp/fuzz-long/os_release \
#     > /tmp/fuzz-long/os_release.log 2>&1 &
# (likewise for release_index, override_url and session_requests).
include(ExternalProject)

set(NORVEX_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under CTest")
find_program(NORVEX_CLANGXX NAMES clang++ clang++-14)

set(_input_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz-input-probe)
if(NORVEX_CLANGXX)
  file(WRITE ${_input_probe_dir}/probe.cpp
    "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${NORVEX_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
    WORKING_DIRECTORY ${_input_probe_dir}
    RESULT_VARIABLE _input_probe_result OUTPUT_QUIET ERROR_QUIET)
endif()

if(NOT NORVEX_CLANGXX OR NOT _input_probe_result EQUAL 0)
  message(STATUS "Input fuzz targets: not built (no clang++ with libFuzzer)")
  return()
endif()

set(_input_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(_input_fuzz_build ${CMAKE_CURRENT_BINARY_DIR}/fuzz-input)
ExternalProject_Add(input_fuzzers
  SOURCE_DIR ${_input_fuzz_dir}/input
  BINARY_DIR ${_input_fuzz_build}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${NORVEX_CLANGXX}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DNORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

math(EXPR _input_fuzz_timeout "${NORVEX_FUZZ_SECONDS} + 120")
foreach(target os_release release_index override_url session_requests)
  set(_quiet)
  if(target STREQUAL "session_requests")
    set(_quiet -close_fd_mask=2)
  endif()
  add_test(NAME fuzz_${target}
    COMMAND bash ${_input_fuzz_dir}/http/run_http_fuzz.sh ${_input_fuzz_build}/fuzz_${target}
            ${_input_fuzz_dir}/${target} ${NORVEX_FUZZ_SECONDS} ${_quiet})
  set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT ${_input_fuzz_timeout})
endforeach()
