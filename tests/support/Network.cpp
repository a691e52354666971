/*
 * Tells whether the calling process's network namespace has only the loopback interface.
 */
#include "tests/support/Network.h"

#include <net/if.h>

#include <string>

namespace skyplate::tests {

bool InPrivateNetworkNamespace() {
    struct if_nameindex* interfaces = if_nameindex();  // the caller's own namespace
    if (!interfaces) return false;
    bool onlyLoopback = true;
    // A list with no interface at all also counts as loopback only.
    for (struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry)
        onlyLoopback = onlyLoopback && std::string(entry->if_name) == "lo";
    if_freenameindex(interfaces);
    return onlyLoopback;
}

}  // namespace skyplate::tests
