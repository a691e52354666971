#pragma once
// A bench for whole runs of the command tool: a temporary work folder with Data/ as the current directory,
// a device folder named in SKYPLATE_DEVICE_DIR for emulated frames, and the log of the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/ByteCodec.h"
#include "SkyPlateService/command/MessageFile.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::command::testing {

class CommandBench : public ::testing::Test {
protected:
    CommandBench();
    ~CommandBench() override;

    std::string MessagePath() const { return work_ / "Data/Message.xml"; }
    void WriteMessage(const std::string& xml) const;
    std::string MessageText() const;  // the file's bytes; empty when it does not exist
    bool MessageExists() const;
    // The saved file, loaded again (a test failure when it does not parse).
    std::unique_ptr<MessageFile> Result() const;
    // The path of every element that holds text, in document order ("INFO:BLOBS:MAXNUMBER").
    std::vector<std::string> KeyOrder() const;
    // The same with each value: "INFO:BLOBS:MAXNUMBER=10".
    std::vector<std::string> KeyValues() const;
    // "INFO:COMMAND" reads 0 and "INFO:STATUS" the status.
    void ExpectFinished(const char* status) const;

    skyplate::tests::LogCapture log_;  // first, so that it outlives every thread of the run
    skyplate::tests::TempFolder devices_;
    skyplate::tests::ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", devices_.Path()};
    // Real hidraw frames of the machine must never answer a test.
    skyplate::tests::TempFolder sysfs_;
    skyplate::tests::ScopedEnvironment sysfsRoot_{"SKYPLATE_SYSFS_ROOT", sysfs_.Path()};
    skyplate::tests::TempFolder work_;

private:
    std::string previousDirectory_;
};

template <class Block>
std::vector<uint8_t> Bytes(const Block& block) {
    auto bytes = protocol::EncodeBlock(block);
    return {bytes.begin(), bytes.end()};
}

}  // namespace skyplate::service::command::testing
