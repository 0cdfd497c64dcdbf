#pragma once
// Helpers of the session tests: a copy of a wizard's state, an admin configuration recorded
// as created by the wizard, and reading events off the peer.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/wizard_session.h"
#include "session/ws_peer.h"
#include "setup/admin_config.h"

namespace norvex::testing {

inline SessionState SessionStateCopy(WizardSession& wizard) {
  LockedSessionState state(wizard);
  return *state;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Writes the admin configuration for password at path and records it in the wizard's
// state the way the admin step does after creating it, with "admin" completed.
inline void RecordCreatedAdminConfig(WizardSession& wizard, const std::filesystem::path& path,
                                     const std::string& password) {
  WriteText(path, AdminConfigText(password));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat admin file");
  LockedSessionState state(wizard);
  state->admin_password = password;
  state->admin_created = true;
  state->admin_file_device = static_cast<std::uint64_t>(info.st_dev);
  state->admin_file_inode = static_cast<std::uint64_t>(info.st_ino);
  state->completed.insert(WebStep::Admin);
}

// Every frame the codec sent until its end is closed.
inline std::vector<std::string> AllFrames(CodecOnSocketPair& pair) {
  pair.CloseServerSide();
  std::vector<std::string> frames;
  while (std::optional<std::string> frame = pair.ReadFrame()) frames.push_back(*frame);
  return frames;
}

inline std::string OutputFrame(const std::string& line) {
  return R"({"type":"output","line":")" + line + R"("})";
}

// A test parameter's text as it appears in test names: printable ASCII, other bytes as \xNN.
inline void PrintEscaped(std::string_view text, std::ostream* os) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      *os << c;
    } else {
      *os << "\\x" << kHex[c >> 4] << kHex[c & 0xf];
    }
  }
}

inline std::string ErrorFrame(const std::string& step, const std::string& message) {
  return R"({"type":"error","step":")" + step + R"(","message":")" + message + R"("})";
}

}  // namespace norvex::testing
