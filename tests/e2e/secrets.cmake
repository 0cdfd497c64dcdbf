# Secrets (the admin password, the subscription login and password, the URL token) stay
# out of every child's arguments and environment, every output line and log line, and
# every event sent to a browser that is not on loopback: whole real setups on a recording
# stand-in host.
find_program(NODE_EXECUTABLE node REQUIRED)

add_test(NAME e2e.secrets.real
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/secrets_real.sh ${NODE_EXECUTABLE})
set_tests_properties(e2e.secrets.real PROPERTIES
  ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 300)
