#pragma once

namespace norvex {

// The whole program: options, start-up checks, and the chosen front-end.
int RunMain(int argc, char** argv);

}  // namespace norvex
