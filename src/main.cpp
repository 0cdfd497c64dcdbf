/*
 * Passes the command line to RunMain and returns its result.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return norvex::RunMain(argc, argv); }
