# A real server's bad day (badday.sh).
real_scenario(badday.lock_held lock_held bookworm)
