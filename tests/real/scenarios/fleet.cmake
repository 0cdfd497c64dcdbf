# Three hosts (Debian 11, 12 and 13) booted at once and set up by the Ansible role over
# SSH; the suite argument is unused.
real_scenario(fleet fleet bookworm)
set_tests_properties(real.fleet PROPERTIES TIMEOUT 1200 PROCESSORS 6)
