#pragma once
// The Frame Health window: the chosen frame's four edges with a mark per LED and receiver coloured by
// its beam's state (lit, intermittent, blocked, learned as blocked, dead), the figures beside them and a
// plain-language verdict below, refreshed four times a second from the service. Escape closes it.
//
// Threads: the monitor's thread asks the service; the refresh timer, painting and every control run on
// the toolkit thread.
#include <memory>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "SkyPlateFrame/health/FrameHealthMonitor.h"

namespace skyplate::frame::health {

class FrameHealthDialog : public wxDialog {
public:
    static constexpr int kRefreshMs = 250;

    // frames: the identifier texts to choose from (the first is shown first).
    FrameHealthDialog(wxWindow* parent, std::vector<std::string> frames, FrameHealthMonitor::Source source);
    ~FrameHealthDialog() override;

    FrameHealthMonitor& Monitor() { return monitor_; }
    std::string VerdictText() const;  // what the verdict line shows now
    std::string FiguresText() const;  // the figures and the findings beside the drawing

private:
    void OnPaintEdges(wxPaintEvent& event);
    void OnRefresh(wxTimerEvent& event);
    void OnChoose(wxCommandEvent& event);
    void OnKey(wxKeyEvent& event);
    void ShowFigures(const std::optional<protocol::FrameHealthReport>& report);

    std::vector<std::string> frames_;
    FrameHealthMonitor monitor_;
    wxChoice* chooser_ = nullptr;
    wxWindow* edges_ = nullptr;
    wxStaticText* figures_ = nullptr;
    wxStaticText* verdict_ = nullptr;
    wxTimer refreshTimer_;
    std::optional<protocol::FrameHealthReport> shown_;
    std::string verdictText_;  // the verdict as one line (the label wraps it)
};

// Opens the window modally for the frames the service lists (through the process's RPC client) and
// returns when it was closed; a message when the service lists none.
void ShowFrameHealth(wxWindow* parent);

}  // namespace skyplate::frame::health
