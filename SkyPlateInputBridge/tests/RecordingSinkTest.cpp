// The recording sink's memory: a ring of the latest events, while the file gets every one.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SkyPlateInputBridge/RecordingSink.h"

namespace skyplate::bridge {
namespace {

// Writes count events (ABS_X 0, 1, ...) through a device of a sink that keeps `kept` of them and records
// into a pipe; returns the values kept and the number of lines the pipe got.
std::pair<std::vector<int>, size_t> RecordThrough(size_t kept, int count) {
    int pipeFds[2];
    EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    RecordingSink sink(pipeFds[1], kept);
    std::string error;
    auto device = sink.Create(DeviceDescription{"Frame", {}, {}, {}}, error);
    for (int value = 0; value < count; ++value) device->Write(EV_ABS, ABS_X, value);
    std::vector<int> values;
    for (const RecordedEvent& event : sink.Events()) values.push_back(event.value);
    char buffer[65536];
    const ssize_t length = read(pipeFds[0], buffer, sizeof buffer);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return {values, length > 0 ? static_cast<size_t>(std::count(buffer, buffer + length, '\n')) : 0};
}

TEST(RecordingSink, KeepsTheLatestEventsOnlyWhileTheFileGetsEveryOne) {
    struct Case {
        size_t kept;
        std::vector<int> values;
    };
    for (const Case& c : {Case{3, {2, 3, 4}}, Case{8, {0, 1, 2, 3, 4}}, Case{0, {}}}) {
        auto [values, lines] = RecordThrough(c.kept, 5);
        EXPECT_EQ(values, c.values) << "kept " << c.kept;
        EXPECT_EQ(lines, 5u) << "kept " << c.kept;
    }
}

}  // namespace
}  // namespace skyplate::bridge
