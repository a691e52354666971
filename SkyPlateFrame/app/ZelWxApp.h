#pragma once
// The application object of SkyPlateConfig: one copy per user session (a second one hands over to the
// first and ends), translation, the connection to the service, and the main window run as a modal
// dialog. When that dialog ends, the program ends.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/snglinst.h>

#include <memory>

#include "SkyPlateFrame/app/InstanceChannel.h"

namespace skyplate::frame {

class ZelWxApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

private:
    void SetUpTranslation();
    bool StartServing();

    std::unique_ptr<InstanceServer> server_;
    std::unique_ptr<wxSingleInstanceChecker> instanceChecker_;
    wxCmdLineParser commandLine_;
    bool calibrateMode_ = false;
    bool touchViewMode_ = false;  // --touch-view: only the live touch view, no main window
    std::string namedFrame_;      // --frame: the frame to select (and calibrate with --calibrate)
    bool healthMode_ = false;     // --health: only the Frame Health window, no main window
    bool handedOver_ = false;     // a second copy whose request reached the first
};

}  // namespace skyplate::frame
