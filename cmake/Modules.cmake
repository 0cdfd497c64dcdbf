# norvex_module(NAME [DEPS module...] [LIBS target...])
# Builds src/NAME/*.cpp into the static library norvex_NAME, which links the modules below
# it that it uses (DEPS) and the outside libraries (LIBS). Sources are globbed so a new
# file is picked up without editing a list. No module uses one above it
# (scripts/include-arrows.sh), so a plain link order suffices.
function(norvex_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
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
  list(TRANSFORM M_DEPS PREPEND norvex_)
  target_link_libraries(norvex_${name} PUBLIC ${M_DEPS} Threads::Threads ${M_LIBS})
endfunction()

# norvex_link_modules(TARGET module...): link the modules, each with those below it
# ("all" = the program's top module, app).
function(norvex_link_modules target)
  set(modules ${ARGN})
  if(modules STREQUAL "all")
    set(modules app)
  endif()
  list(TRANSFORM modules PREPEND norvex_)
  target_link_libraries(${target} PRIVATE ${modules})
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
