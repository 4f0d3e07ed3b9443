/*
 * Passes the process arguments to the launcher and returns its result.
 */
#include "Launcher.h"

int main(int argc, char** argv) { return Launcher::main(argc, argv); }
