/*
 * Passes the command line to HostRunnerMain and exits with its result.
 */
#include "host_runner.h"

int main(int argc, char** argv) { return HostRunnerMain(argc, argv); }
