# Unit tests of the browser client (Vitest; the tests live in tests/web).
find_program(NPM_EXECUTABLE npm REQUIRED)

add_test(NAME web.unit
         COMMAND ${NPM_EXECUTABLE} test --silent
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/src/web)
set_tests_properties(web.unit PROPERTIES TIMEOUT 300)
