# libFuzzer targets for the HTTP request reader with its header lookup, the upgrade and
# token checks, and the WebSocket handshake, frame reader and message assembly. Built only
# when clang with libFuzzer is available (Debian: clang, libclang-rt-14-dev).
#
# CTest runs each target for NORVEX_FUZZ_SECONDS (default 60) over its seed corpus in
# tests/fuzz/<target>/ (label "fuzz"; skip with ctest -LE fuzz). A longer run, for
# example an hour, with the crashing inputs kept:
#   FUZZ_ARTIFACTS=/tmp/fuzz-found tests/fuzz/http/run_http_fuzz.sh \
#     <build>/tests/fuzz-http/fuzz_ws_codec tests/fuzz/ws_codec 3600 -jobs=1
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cmake)

norvex_fuzz_clang_usable(_http_fuzz_usable)
if(NOT _http_fuzz_usable)
  message(STATUS "HTTP fuzz targets: not built (no clang++ with libFuzzer)")
  return()
endif()

norvex_add_fuzz_project(http TARGETS http_request http_access ws_codec)
