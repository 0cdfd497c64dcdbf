# The result file of the terminal front-ends through the real binary on stand-in hosts, read
# with jq. Each case runs as root in a private mount namespace (see standin/lib.sh).
foreach(case IN ITEMS dry completed failed refused interrupted)
  add_test(NAME e2e.result_file.${case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/result_file.sh ${case})
  set_tests_properties(e2e.result_file.${case} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 120)
endforeach()
