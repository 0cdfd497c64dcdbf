#include "app/entry.h"

#include <cstdio>

#include "app/version.h"

namespace norvex {

int RunMain(int, char**) {
  std::printf("%s\n", kNorvexSetupVersion);
  return 0;
}

}  // namespace norvex
