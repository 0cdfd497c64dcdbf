# A real server's bad day (badday.sh).
real_scenario(badday.lock_held lock_held bookworm)
real_scenario(badday.postgresql_full postgresql_full bookworm)
real_scenario(badday.interrupted_postinst interrupted_postinst bookworm)
real_scenario(badday.unreachable_index unreachable_index bookworm)
