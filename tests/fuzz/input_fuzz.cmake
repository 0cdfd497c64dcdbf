# libFuzzer targets of the other readers of outside input: os-release (ParseOsRelease), the
# subscription release index (NewestReleaseFromIndex), the override repository URL and
# the helper rewrite (IsValidOverrideRepoUrl, RewriteHelperUrl), and the web session's
# requests through the controller with stand-in steps, the package progress readers. Sources in tests/fuzz/input/, seed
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
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_targets.cmake)

norvex_fuzz_clang_usable(_input_fuzz_usable)
if(NOT _input_fuzz_usable)
  message(STATUS "Input fuzz targets: not built (no clang++ with libFuzzer)")
  return()
endif()

# The session target logs one line per ended session.
set(OPTIONS_session_requests -close_fd_mask=2)
norvex_add_fuzz_project(input TARGETS os_release release_index override_url session_requests
  package_progress)
