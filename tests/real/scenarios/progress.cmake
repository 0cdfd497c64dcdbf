# The web wizard's progress screen during a real installation (scenarios/progress.sh).
real_scenario(web_progress web_progress bookworm)
