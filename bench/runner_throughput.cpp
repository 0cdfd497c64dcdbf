// Runs `seq <count>` through the process runner into a callback that only counts the
// lines, and prints the count. The peer is `seq <count> | wc -l`.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "exec/setup_command.h"
#include "exec/setup_context.h"

int main(int argc, char** argv) {
  const std::string count = argc > 1 ? argv[1] : "1000000";
  try {
    const norvex::SetupContext setup(false);
    unsigned long lines = 0;
    const int rc = setup.RunCommand(
        norvex::ShCommand({"-c", "exec seq \"$1\"", "norvex-setup", count}),
        [&lines](std::string_view, std::string_view) { ++lines; });
    std::printf("%lu\n", lines);
    return rc;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_runner_throughput: %s\n", error.what());
    return 1;
  }
}
