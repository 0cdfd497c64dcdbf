# The web setup session through the real server with real WebSocket clients (Node ws).
find_program(NODE_EXECUTABLE node REQUIRED)

add_test(NAME e2e.session.dry
         COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/session_dry.mjs)
set_tests_properties(e2e.session.dry PROPERTIES
  ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 300)

# The same without --dry, as root in a private mount namespace on a stand-in host.
add_test(NAME e2e.session.real
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/remote_standin_host.sh ${NODE_EXECUTABLE}
                 ${CMAKE_CURRENT_SOURCE_DIR}/session_real.mjs)
set_tests_properties(e2e.session.real PROPERTIES
  ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 300)
