#pragma once
// The toolkit started once for a test program whose windows are made in the tests themselves. Without an
// X display the toolkit cannot start; StartToolkit() is then false and the tests skip.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>

namespace skyplate::frame::testing {

// Starts the toolkit at the first call (a GUI application object, image handlers for screenshots);
// whether it runs.
inline bool StartToolkit() {
    static const bool started = [] {
        if (std::getenv("DISPLAY") == nullptr) return false;
        static char name[] = "SkyPlateConfigTest";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        if (!wxEntryStart(argc, argv)) return false;
        wxInitAllImageHandlers();
        return wxTheApp->CallOnInit();
    }();
    return started;
}

// The same as a test environment: started before the first test, cleaned up after the last.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { started_ = StartToolkit(); }
    void TearDown() override {
        if (started_) wxEntryCleanup();
        started_ = false;
    }
    static bool Started() { return started_; }

private:
    static inline bool started_ = false;
};

inline bool ToolkitStarted() { return ToolkitEnvironment::Started(); }

}  // namespace skyplate::frame::testing
