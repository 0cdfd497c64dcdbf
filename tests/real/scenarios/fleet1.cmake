# Unattended Subscription installs with a credentials file (scenarios/fleet1.sh).
real_scenario(subscription_credentials subscription_credentials bookworm)
