# The dnf, yum, zypper and rpm commands run by the real tools against a private root with a
# local repository of stand-in packages (rpmbuild, createrepo_c). Each case runs as root in
# a private mount namespace (see standin/lib.sh).
set(rpm_tools_cases
  dnf dnf_tape_absent dnf_vendor dnf_dry_replay yum yum_tape_absent yum_vendor yum_dry_replay
  zypper zypper_mtx_absent zypper_vendor zypper_dry_replay)
foreach(case IN LISTS rpm_tools_cases)
  add_test(NAME e2e.rpm_tools.${case} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/rpm_tools.sh ${case})
  set_tests_properties(e2e.rpm_tools.${case} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 300)
endforeach()
