#pragma once
// The program entry of SkyPlateService: a verb runs and its exit code ends the process; without one the
// program runs as the service when the service manager started it.
namespace skyplate::service::host {

// Returns the process exit status (the exit code mapped to 8 bits, ServiceNames.h).
int RunServiceProgram(int argc, char** argv);

}  // namespace skyplate::service::host
