#include "session/session_state.h"

namespace norvex {

namespace {

// Created on first use; lives until the process exits.
SessionState& ProcessSessionState() {
  static SessionState state;
  return state;
}

std::mutex& SessionStateLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

LockedSessionState::LockedSessionState()
    : lock_(SessionStateLock()), state_(ProcessSessionState()) {}

std::mutex& SessionActionLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace norvex
