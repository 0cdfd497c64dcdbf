# Security scenarios on a real Debian 12 host (scenarios/security.sh).
real_scenario(security.unsafe_console unsafe_console bookworm)
