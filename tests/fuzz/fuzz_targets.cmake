# What the fuzz build files share: the probe for clang++ with libFuzzer, and the
# sub-project of clang-built targets with one CTest entry for each of them.
include(ExternalProject)

set(NORVEX_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under CTest")
find_program(NORVEX_CLANGXX NAMES clang++ clang++-14)

# Sets out_var to TRUE when NORVEX_CLANGXX links a libFuzzer target with the sanitizers.
# The probe is built once a configure run.
function(norvex_fuzz_clang_usable out_var)
  get_property(_probed GLOBAL PROPERTY NORVEX_FUZZ_PROBED SET)
  if(NOT _probed)
    set(_usable FALSE)
    if(NORVEX_CLANGXX)
      set(_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe)
      file(WRITE ${_probe_dir}/probe.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
      execute_process(
        COMMAND ${NORVEX_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
        WORKING_DIRECTORY ${_probe_dir}
        RESULT_VARIABLE _probe_result OUTPUT_QUIET ERROR_QUIET)
      if(_probe_result EQUAL 0)
        set(_usable TRUE)
      endif()
    endif()
    set_property(GLOBAL PROPERTY NORVEX_FUZZ_PROBED ${_usable})
  endif()
  get_property(_usable GLOBAL PROPERTY NORVEX_FUZZ_PROBED)
  set(${out_var} ${_usable} PARENT_SCOPE)
endfunction()

# Builds the clang project in fuzz/<project> as the external project <project>_fuzzers
# (binaries in <build dir>/fuzz-<project>/) and runs each of TARGETS, fuzz_<target> over
# the seeds in fuzz/<target>/, under CTest with the label "fuzz". Paths are taken from
# the folder that calls it. OPTIONS_<target>, when set, adds libFuzzer options to one.
function(norvex_add_fuzz_project project)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS")
  set(_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  set(_fuzz_build ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${project})
  ExternalProject_Add(${project}_fuzzers
    SOURCE_DIR ${_fuzz_dir}/${project}
    BINARY_DIR ${_fuzz_build}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${NORVEX_CLANGXX}
               -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DNORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

  math(EXPR _fuzz_timeout "${NORVEX_FUZZ_SECONDS} + 120")
  foreach(target IN LISTS arg_TARGETS)
    add_test(NAME fuzz_${target}
      COMMAND bash ${_fuzz_dir}/http/run_http_fuzz.sh ${_fuzz_build}/fuzz_${target}
              ${_fuzz_dir}/${target} ${NORVEX_FUZZ_SECONDS} ${OPTIONS_${target}})
    set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT ${_fuzz_timeout})
  endforeach()
endfunction()
