# --subscription-credentials through the real binary on stand-in hosts, with a stand-in
# Subscription repository on the loopback interface of a private network namespace.
foreach(case IN ITEMS file_rules subscription_run)
  add_test(NAME e2e.subscription_credentials.${case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/subscription_credentials.sh ${case})
  set_tests_properties(e2e.subscription_credentials.${case} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 120)
endforeach()
