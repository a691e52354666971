#pragma once
// The toolkit started once for a test program whose windows are made in the tests themselves (no event
// loop of its own: events are processed as the tests send them). Without an X display the toolkit
// cannot start; ToolkitStarted() is then false and the tests skip.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace skyplate::frame::testing {

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static char name[] = "SkyPlateConfigTest";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp());  // a GUI application object, so that the toolkit starts
        started_ = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    }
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
