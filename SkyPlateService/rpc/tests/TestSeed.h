#pragma once
// The seed of a randomised test: fresh each run, printed by the test, and repeated by setting
// SKYPLATE_TEST_SEED to the printed value.
#include <cstdlib>
#include <random>

namespace skyplate::service::rpc::testing {

inline unsigned TestSeed() {
    const char* given = std::getenv("SKYPLATE_TEST_SEED");
    return given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
}

}  // namespace skyplate::service::rpc::testing
