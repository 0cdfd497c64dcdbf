#include <exception>
#include <iostream>

#include "app/entry.h"

int main(int argc, char** argv) {
  try {
    return norvex::RunMain(argc, argv);
  } catch (const std::exception& error) {
    // Whatever no front-end reported still ends as one of main's own failures.
    std::cout.flush();
    std::cerr << "Fatal: " << error.what() << "\n";
    return 1;
  }
}
