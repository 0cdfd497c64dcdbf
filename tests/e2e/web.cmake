# Unit tests of the browser client (Vitest; the tests live in tests/web).
find_program(NPM_EXECUTABLE npm REQUIRED)

add_test(NAME web.unit
         COMMAND ${NPM_EXECUTABLE} test --silent
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/src/web)
set_tests_properties(web.unit PROPERTIES TIMEOUT 300)

# The build does not type-check; this does.
add_test(NAME web.typecheck
         COMMAND ${NPM_EXECUTABLE} run --silent typecheck
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/src/web)
set_tests_properties(web.typecheck PROPERTIES TIMEOUT 300)

# The size of the built client, when this build makes one.
if(NORVEX_BUILD_WEB_CLIENT AND EXISTS ${PROJECT_SOURCE_DIR}/src/web/package.json)
  find_program(NODE_EXECUTABLE node REQUIRED)
  add_test(NAME web.bundle
           COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web_bundle.mjs)
  set_tests_properties(web.bundle PROPERTIES
    ENVIRONMENT "WEB_DIST=${PROJECT_BINARY_DIR}/web-dist" TIMEOUT 60)
endif()
