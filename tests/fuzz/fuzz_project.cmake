# What the clang-built fuzz projects share: C++20, a build type, and the sanitizers on the
# library under test and on every target. Included by each project after project().
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
find_package(Threads REQUIRED)

set(NORVEX_FUZZ_SANITIZERS
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# The static library of the code under test, built with the sanitizers and libFuzzer's
# coverage, which it passes on to what links it.
function(norvex_fuzz_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${NORVEX_SOURCE_DIR}/src)
  target_compile_options(${name} PUBLIC ${NORVEX_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link)
  target_link_options(${name} PUBLIC ${NORVEX_FUZZ_SANITIZERS})
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()

# One libFuzzer executable fuzz_<target> from <target>_fuzz.cpp of this folder for each
# of the targets, linked with the library.
function(norvex_fuzz_targets library)
  foreach(target IN LISTS ARGN)
    add_executable(fuzz_${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}_fuzz.cpp)
    target_link_libraries(fuzz_${target} PRIVATE ${library})
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
