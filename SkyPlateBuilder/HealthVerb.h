#pragma once
// "/Health" [--json]: every attached frame's health figures from the running service, as text (or one
// JSON object per line), for scripts and support calls.
#include <string>
#include <vector>

namespace skyplate::builder {

// 1 when the service answered for every frame it lists, 0 when it cannot be reached, an option is unknown
// or a frame's figures did not come.
int PrintFrameHealth(const std::vector<std::string>& arguments);

}  // namespace skyplate::builder
