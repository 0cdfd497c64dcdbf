# The web client in Debian's Chromium (playwright-core) against the real norvex-setup.
# Screenshots of every screen land in ${CMAKE_BINARY_DIR}/screenshots.
find_program(NODE_EXECUTABLE node REQUIRED)
set(_browser_env
  "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>"
  "SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")

add_test(NAME e2e.browser.dry
         COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/browser_dry.mjs)
set_tests_properties(e2e.browser.dry PROPERTIES ENVIRONMENT "${_browser_env}" TIMEOUT 300)

# The same without --dry, as root in private namespaces on a stand-in host.
add_test(NAME e2e.browser.real
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/remote_standin_host.sh ${NODE_EXECUTABLE}
                 ${CMAKE_CURRENT_SOURCE_DIR}/browser_real.mjs)
set_tests_properties(e2e.browser.real PROPERTIES ENVIRONMENT "${_browser_env}" TIMEOUT 300)

# The browser launcher of the real binary.
add_test(NAME e2e.browser.launch
         COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/browser_launch.mjs)
set_tests_properties(e2e.browser.launch PROPERTIES ENVIRONMENT "${_browser_env}" TIMEOUT 120)

# The platform screen for other distributions (a private mount namespace, --dry).
add_test(NAME e2e.browser.platform
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/browser_platform.sh ${NODE_EXECUTABLE})
set_tests_properties(e2e.browser.platform PROPERTIES ENVIRONMENT "${_browser_env}" TIMEOUT 300)
