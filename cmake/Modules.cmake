# norvex_module(NAME [LIBS target...])
# Builds src/NAME/*.cpp into the static library norvex_NAME. Sources are globbed so a new
# file is picked up without editing a list. Modules do not link each other: the session,
# setup and terminal modules call into one another, so whatever links them names the
# modules it needs and gets them as one rescanned group (norvex_link_modules).
function(norvex_module name)
  cmake_parse_arguments(M "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  # main() belongs to the executable, not to a library the tests link.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A module that has no sources yet still links as an (empty) library.
    set(sources ${PROJECT_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${sources} "// intentionally empty\n")
  endif()
  add_library(norvex_${name} STATIC ${sources})
  target_include_directories(norvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(norvex_${name} PUBLIC Threads::Threads ${M_LIBS})
endfunction()

set(NORVEX_ALL_MODULES base exec host http session setup terminal app)

# norvex_link_modules(TARGET module...): link the modules as one group ("all" = every module).
function(norvex_link_modules target)
  set(modules ${ARGN})
  if(modules STREQUAL "all")
    set(modules ${NORVEX_ALL_MODULES})
  endif()
  list(TRANSFORM modules PREPEND norvex_)
  list(JOIN modules "," joined)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${joined}>")
endfunction()

# norvex_test(NAME [MODULES module...|all] [DIRS dir...])
# One GoogleTest executable per test folder (tests/NAME/*_test.cpp), discovered by CTest.
function(norvex_test name)
  cmake_parse_arguments(T "" "" "MODULES;DIRS" ${ARGN})
  if(NOT T_DIRS)
    set(T_DIRS ${name})
  endif()
  set(sources)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_fixture.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  norvex_link_modules(${name}_tests ${T_MODULES})
  target_link_libraries(${name}_tests PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    NORVEX_SETUP_BINARY="$<TARGET_FILE:norvex-setup>"
    NORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NORVEX_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
