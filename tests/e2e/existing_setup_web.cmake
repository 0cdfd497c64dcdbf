# The web wizard on a host set up already, or with an admin configuration alone (Node ws and
# Chromium), as root in private namespaces on a stand-in host.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME e2e.existing_setup_web
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/remote_standin_host.sh ${NODE_EXECUTABLE}
                 ${CMAKE_CURRENT_SOURCE_DIR}/existing_setup_web.mjs)
set_tests_properties(e2e.existing_setup_web PROPERTIES
  ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>;SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots"
  TIMEOUT 300)
