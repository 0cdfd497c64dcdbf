# The unattended installation and the terminal wizard's dry run through the real binary on
# stand-in hosts. Each case runs as root in a private mount namespace (see standin/lib.sh).
set(unattended_cases
  dry_apt dry_dnf dry_zypper tui_dry_defaults refusals no_package_manager unsupported_platform versionless_platform
  real_apt real_dnf rollback rollback_edited unsafe_console inherited_descriptor package_failure postgresql_failure helper_failure helper_file_failure
  download_failure
  without_webui without_tape override override_dry)
foreach(case IN LISTS unattended_cases)
  add_test(NAME e2e.unattended.${case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/unattended.sh ${case})
  set_tests_properties(e2e.unattended.${case} PROPERTIES
    ENVIRONMENT "NORVEX_SETUP=$<TARGET_FILE:norvex-setup>" TIMEOUT 120)
endforeach()
