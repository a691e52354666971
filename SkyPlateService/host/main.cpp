// SkyPlateService: the touch frames' service, and with a verb its own administration tool.
#include "SkyPlateService/host/ServiceEntry.h"

int main(int argc, char** argv) { return skyplate::service::host::RunServiceProgram(argc, argv); }
