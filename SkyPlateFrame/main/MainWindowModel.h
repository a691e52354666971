#pragma once
// The main window's behaviour without its controls: the frames the service lists and the chooser that
// shows them, the blocks read from the selected frame and the values shown from them, the mode written
// back, and the monitor thread that polls the service every three seconds. CPMainFrame binds its
// controls to this; tests drive it without a display.
//
// Threads: the toolkit thread calls everything but Run (the monitor thread) and Poll (run by it). Both
// threads make their requests under the window lock; the frame list and the blocks are written only
// under it. The chooser, the shown values and the mode choice belong to the toolkit thread.
#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "SkyPlateFrame/main/MainWindowHooks.h"
#include "SkyPlateFrame/window/CPWindow.h"
#include "ZelSource/ZelThread.h"

namespace skyplate::frame {

// What the window shows of the selected frame.
struct MainWindowValues {
    wxString touches;   // contacts of the information block
    wxString lcdType;   // "55 Inches"
    wxString firmware;  // "2.6"
    // The frame's state: present (its values read, or being read after it was chosen) or gone.
    enum class Status { Inserted, Gone };
    Status status = Status::Inserted;
    // Set when a frame was just selected: which mode button to check (true: MultiTouch, false: Mouse).
    // None when the frame reports neither, or when no new frame was selected.
    bool modeKnown = false;
    bool multiTouch = false;
};

class MainWindowModel : public CPWindow, public ZelSource::ZelThread {
public:
    static constexpr uint32_t kPollIntervalMs = 3001;
    static constexpr unsigned kPollRestMs = 100;
    static constexpr int kFrameListAnswerLength = 1024;
    static constexpr int kMinimumFirmware = 20;       // 2.0
    static constexpr int kSupportBlockFirmware = 26;  // packet 56 exists from 2.6 on
    static constexpr int kCameraScreenInches = 55;
    // A start just after the service came up: how long the frame list may stay empty while the service
    // still finds its frames.
    static constexpr unsigned kFrameListWaitMs = 5000;
    static constexpr unsigned kFrameListRetryMs = 500;

    explicit MainWindowModel(bool calibrateMode);
    ~MainWindowModel() override;

    // CPWindow. Initialize here reads the settings and starts the monitor thread; the window builds its
    // controls first.
    bool Initialize() override;
    void Shutdown() override;
    void WriteSettings() override;  // the mode of the mode buttons (SetMultiTouchChosen)
    bool ReadSettings() override;

    // The steps of ReadSettings and of a poll.
    bool ListFrames();
    bool SyncFrameChooser();
    bool ReadBlocks();
    // Computes what the window shows from the blocks (DisplayValues shows it) and clears the
    // device-selected flag.
    void ShowValues();
    const MainWindowValues& Values() const { return values_; }

    // The user picked chooser entry index: requests go to that frame from now on.
    void ChooseFrame(int index);
    // The frame named at start (--frame): chosen when the frame list first comes, instead of the first.
    void PreferFrame(const std::string& identifier) { preferredFrame_ = identifier; }
    const std::string& PreferredFrame() const { return preferredFrame_; }
    // Chooses the listed frame with that identifier (its 16 digits, any case); false when none is listed.
    bool ChooseFrameNamed(const std::string& identifier);
    void SetMultiTouchChosen(bool multiTouch) { multiTouchChosen_ = multiTouch; }
    bool MultiTouchChosen() const { return multiTouchChosen_; }

    // One poll of the monitor thread (under the lock, site 1).
    enum class PollResult { Refresh, Quiet, ServiceGone };
    PollResult Poll();

    bool CalibrateMode() const { return calibrateMode_; }
    const std::vector<std::string>& ChooserEntries() const { return chooser_; }
    int ChooserSelection() const { return selection_; }
    // The lowest program version the device accepts (major x 10 + minor); 0 when it did not say.
    int LowestProgramVersion() const { return lowestProgramVersion_; }
    const std::string& DeviceKind() const { return deviceKind_; }
    MainWindowBlocks& Blocks() { return blocks_; }  // under the window lock

protected:
    // The monitor thread: polls every ~3 s until stopped or the service is gone.
    void Run() override;
    // Called on the monitor thread; the window hands them to the toolkit thread. The model alone (tests)
    // just counts them.
    virtual void PostRefresh() { ++refreshesPosted_; }
    virtual void PostServiceGone() { ++serviceGonePosted_; }
    // ReadSettings' notice about old firmware; on the toolkit thread.
    virtual void ShowFirmwareNotice() { ++firmwareNotices_; }
    // The chooser changed (entries or selection); the window mirrors it. Toolkit thread.
    virtual void ChooserChanged() {}
    // New values to show. Toolkit thread.
    virtual void DisplayValues(const MainWindowValues&) {}

public:
    // What the model alone (tests) was asked to post or show; the monitor thread counts the first two.
    std::atomic<int> refreshesPosted_{0};
    std::atomic<int> serviceGonePosted_{0};
    int firmwareNotices_ = 0;

private:
    void ReadSupportBlock();
    template <class Block>
    bool ReadBlock(uint32_t packet, Block& block);
    void SelectEntry(int index);
    // Empty fields until the values of the frame now selected are read, or for a frame that is gone.
    void ClearValues(MainWindowValues::Status status);
    bool WaitForFrameList();

    const bool calibrateMode_;
    uint32_t lastOrientationCheck_ = 0;    // monitor thread
    std::vector<std::string> frameList_;   // under the window lock
    MainWindowBlocks blocks_;              // under the window lock
    std::string blocksFrame_;              // the frame they were read from; under the window lock
    std::string deviceKind_ = "Infrared";  // under the window lock
    int lowestProgramVersion_ = 0;         // under the window lock

    MainWindowValues values_;           // toolkit thread
    std::vector<std::string> chooser_;  // toolkit thread
    int selection_ = -1;
    std::string preferredFrame_;
    bool multiTouchChosen_ = true;
};

}  // namespace skyplate::frame
