#include "exec/echo_off.h"

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error_text.h"

namespace norvex {
namespace {

[[noreturn]] void ThrowFailure(std::string_view context, int error_number) {
  throw std::runtime_error(std::string(context) + ErrorText(error_number));
}

}  // namespace

EchoOff::EchoOff(int fd, EchoFailure on_failure) : fd_(fd), on_failure_(on_failure) {
  const bool refuse = on_failure_ == EchoFailure::Refuse;
  if (::tcgetattr(fd_, &saved_) != 0) {
    if (refuse) ThrowFailure("Cannot inspect terminal settings: ", errno);
    return;
  }
  termios hidden = saved_;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Flushed: what was typed before the prompt showed is not taken as the hidden line.
  if (::tcsetattr(fd_, TCSAFLUSH, &hidden) != 0) {
    if (refuse) ThrowFailure("Cannot hide terminal input: ", errno);
    return;
  }
  active_ = true;
  abort_restore_.emplace(fd_, saved_);
}

EchoOff::~EchoOff() {
  if (!active_) return;
  const int error_number = SwitchBack();
  if (error_number != 0 && on_failure_ == EchoFailure::Refuse) {
    std::cerr << "Failed to restore terminal echo: " << ErrorText(error_number) << "\n"
              << std::flush;
  }
}

void EchoOff::Restore() {
  if (!active_) return;
  const int error_number = SwitchBack();
  if (error_number != 0 && on_failure_ == EchoFailure::Refuse) {
    ThrowFailure("Cannot restore terminal echo: ", error_number);
  }
}

int EchoOff::SwitchBack() {
  // Registered until the attributes are back, so that a second signal in between still
  // restores them.
  const int error_number = ::tcsetattr(fd_, TCSANOW, &saved_) == 0 ? 0 : errno;
  active_ = false;
  abort_restore_.reset();
  return error_number;
}

}  // namespace norvex
