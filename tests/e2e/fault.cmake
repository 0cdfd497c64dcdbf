# Faults injected through real means into the real norvex-setup on a stand-in host:
# misbehaving children, vanishing and stalled browsers, trickling connections, a stop
# while a step runs, a full house and a thousand mixed connections. After each, the
# server answers the next request with its descriptor and thread counts back where they
# started. The suites that wait out a deadline run as tests of their own.
find_program(NODE_EXECUTABLE node REQUIRED)

foreach(suite children connections long_line slow_reader trickle)
  add_test(NAME e2e.fault.${suite}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fault_real.sh ${NODE_EXECUTABLE}
                   fault_${suite}.mjs)
  set_tests_properties(e2e.fault.${suite} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 300)
endforeach()
