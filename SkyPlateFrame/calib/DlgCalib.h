#pragma once
// The calibration dialog: covers the screen in black, shows the nine targets one after the other, takes
// where the frame reports each touch (from the service's XML touch stream), writes the spread points
// into the frame and asks the user to keep them.
//
// The main window creates it, calls Initialize, ShowModal and Shutdown while holding its own lock (site
// 5), then destroys it. Threads: OnTouches runs on the receiver's thread and only feeds the collector and
// queues a repaint; everything else, every RPC request included, on the toolkit thread.
#include <wx/dialog.h>
#include <wx/timer.h>

#include "SkyPlateFrame/calib/CalibrationCollector.h"
#include "SkyPlateFrame/calib/CalibrationGeometry.h"
#include "SkyPlateFrame/calib/CalibrationSession.h"
#include "SkyPlateFrame/calib/CalibrationTable.h"
#include "SkyPlateFrame/tuio/ZelTUIO.h"
#include "SkyPlateFrame/window/CPWindow.h"

namespace skyplate::frame::calib {

class DlgCalib : public wxDialog, public CPWindow, private CalibrationLink {
public:
    static constexpr int kStepTimerId = 4096;
    static constexpr int kStepTimerMs = 500;
    // The numbers of the close events the dialog posts to itself.
    static constexpr int kCloseAllPointsTaken = 255;
    static constexpr int kCloseEscape = 254;
    static constexpr unsigned kSettleMs = 2000;  // after the frame is free again, before listening
    // A target that no tap reaches in this time gets the message that it can be skipped.
    static constexpr int kTargetPatienceMs = 15000;

    explicit DlgCalib(wxWindow* parent);
    ~DlgCalib() override;

    bool Initialize() override;
    void Shutdown() override;
    void WriteSettings() override {}
    bool ReadSettings() override { return true; }

    // For the tests and the painter: the targets in screen pixels and the points taken so far.
    const CalibrationTargets& Targets() const { return targets_; }
    const ScreenRect& Screen() const { return screen_; }
    const CalibrationCollector& Collector() const { return collector_; }
    const CalibrationSession& Session() const { return session_; }

private:
    // CalibrationLink: the program's RPC requests and the window's multi-access question.
    bool Request(uint32_t command, void* answer, const void* payload, int length, int expected) override;
    bool MayUseFrame() override;
    void SleepMs(unsigned ms) override;
    void KeepSavedTable(const protocol::PointCalibrationItem& table) override;

    static void OnTouches(const ZelSource::ZelTUIOTouchList& current, void* self);
    void OnPaint(wxPaintEvent& event);
    void OnKey(wxKeyEvent& event);
    void LearnFrameSlot();
    std::array<PlanePoint, CalibrationCollector::kPointCount> TargetShares() const;
    void OnStepTimer(wxTimerEvent& event);
    bool ServiceLost();
    void OnFinish(wxCloseEvent& event);
    void FinishAllPointsTaken();
    void PostClose(int number);
    void CloseWith(int code);

    ScreenRect screen_;
    CalibrationTargets targets_{};
    CalibrationCollector collector_;
    CalibrationSession session_;
    ZelSource::ZelTUIO receiver_;
    wxTimer stepTimer_;
    bool finishing_ = false;
    std::string frame_;           // the calibrated frame's identifier
    bool tableSettled_ = false;   // the frame holds the old table again, or one the user kept
    wxWindow* canvas_ = nullptr;  // the focusable child that paints and takes the keys
    int shownTarget_ = 0;         // the target current at the last step, and since when
    wxLongLong shownSince_ = 0;
    bool offerSkip_ = false;      // the current target waited too long: S skips it
};

}  // namespace skyplate::frame::calib
