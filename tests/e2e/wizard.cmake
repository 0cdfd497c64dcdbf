# The terminal wizard through the real binary on stand-in hosts, answered on a
# pseudo-terminal (wizard_pty.py). Each case runs as root in a private mount namespace.
find_program(PYTHON3_EXECUTABLE python3 REQUIRED)
set(wizard_cases
  chooser_refusals chooser_huge_number closed_input_unknown_family closed_input_versionless
  closed_input_subscription end_of_input_tmux kind_refused subscription_credentials
  subscription_index_failure community_run)
foreach(case IN LISTS wizard_cases)
  add_test(NAME e2e.wizard.${case} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wizard.sh ${case})
  set_tests_properties(e2e.wizard.${case} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 180)
endforeach()
