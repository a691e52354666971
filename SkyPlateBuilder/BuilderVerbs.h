#pragma once
// The builder's verbs. Each returns the program's exit code: 1 for success, 0 or the failing program's exit
// code otherwise.
#include <string>
#include <vector>

namespace skyplate::builder {

// "/AutoIns": install or update the driver, then reinstall and start the service.
int AutoInstall();
// "/AutoUnins": remove the service and the frame's device.
int AutoUninstall();
// "/SetCfg" key value: sets "Configuration:<key>" in Data/Configuration.xml, which must exist.
int SetConfig(const std::vector<std::string>& arguments);
// "/StartService" [milliseconds]: waits, then asks the service manager to start the service. The service's
// crash recovery runs "SkyPlateBuilder /StartService 5000".
int StartService(const std::vector<std::string>& arguments);

// Picks the verb (any letter case) from the arguments after the program name.
int RunVerb(const std::vector<std::string>& arguments);

}  // namespace skyplate::builder
