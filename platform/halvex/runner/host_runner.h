#pragma once

// The runner's whole run on its command line (runner_main.cpp calls it): its exit status. When
// memory runs short in the runner itself, it prints "not enough memory" and ends the process with
// status 1.
int HostRunnerMain(int argc, char** argv);
