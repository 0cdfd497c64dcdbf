# Signals reaching the terminal front-ends through the real binary on stand-in hosts,
# driven on a pseudo-terminal (wizard_pty.py). Each case runs as root in a private mount
# namespace.
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(interruption_cases
  after_admin_written unattended during_download password_prompt package_manager
  package_manager_dnf package_manager_zypper
  second_signal second_signal_download ignored_signal output_closed background_left
  hung_up_terminal)
foreach(case IN LISTS interruption_cases)
  add_test(NAME e2e.interruption.${case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/interruption.sh ${case})
  set_tests_properties(e2e.interruption.${case} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 240)
endforeach()

# The web wizard told to stop by a signal while a step's command runs or while its
# terminal waits for a password (Node ws clients; wizard_pty.py for the terminal).
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME e2e.interruption.web
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/remote_standin_host.sh ${NODE_EXECUTABLE}
                 ${CMAKE_CURRENT_SOURCE_DIR}/interruption_web.mjs)
set_tests_properties(e2e.interruption.web PROPERTIES
  ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 300)
