#pragma once
// The command line of norvex-setup.

#include <CLI/CLI.hpp>

#include <string>

#include "terminal/unattended_options.h"

namespace norvex {

inline constexpr int kDefaultPort = 19101;
inline constexpr int kMaxPort = 65535;
inline constexpr const char kDefaultListenAddress[] = "127.0.0.1";

struct CommandLine {
  int port = kDefaultPort;
  std::string listen = kDefaultListenAddress;
  bool no_browser = false;
  bool dry_run = false;
  bool tui = false;
  bool unattended = false;
  bool without_webui = false;
  bool without_tape_support = false;
  std::string result_file;  // --result-file; empty: none
  UnattendedOptions unattended_options;
};

// Declares every option, its checks and its relations on `app`, bound to `line`.
void DeclareOptions(CLI::App& app, CommandLine& line);

}  // namespace norvex
