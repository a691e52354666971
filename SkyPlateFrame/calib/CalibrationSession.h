#pragma once
// What calibrating does to the frame, apart from any window: switch the touch outputs on so that the
// touches come back over the XML stream, save and clear the frame's calibration table (NVM item 23) so
// that it reports unmapped positions, and at the end write the spread points, or put the saved table
// back. The dialog runs these steps on the toolkit thread while holding the main window's lock.
#include <cstdint>

#include "Protocol/NvmItems.h"
#include "Protocol/SoftwareModeBlock.h"

namespace skyplate::frame::calib {

// How the steps reach the service: the program's RpcRequest and the window's multi-access question.
class CalibrationLink {
public:
    virtual ~CalibrationLink() = default;
    // Sends command with payload to the selected frame; true when the expected answer came.
    virtual bool Request(uint32_t command, void* answer, const void* payload, int length, int expected) = 0;
    // Whether the service lets the program use the frame now.
    virtual bool MayUseFrame() = 0;
    virtual void SleepMs(unsigned ms) = 0;
    // The frame's table as read, just before it is cleared: kept where it survives a lost service.
    virtual void KeepSavedTable(const protocol::PointCalibrationItem&) {}
};

class CalibrationSession {
public:
    static constexpr unsigned kBusyRetries = 10;
    static constexpr unsigned kBusyRetrySleepMs = 500;

    explicit CalibrationSession(CalibrationLink& link) : link_(link) {}

    // Outputs on, table saved and cleared, configuration re-read, frame free again. False (with the
    // reason logged) when a step fails; the frame keeps what the earlier steps did.
    bool Prepare();
    // All points taken: outputs back off if they were switched on here, the new table written,
    // configuration re-read. False when the frame stays busy afterwards (the caller then asks nothing).
    bool Commit(const protocol::PointCalibrationItem& table);
    // Puts the table saved by Prepare back and has the configuration re-read; false when it could not be
    // written.
    bool RestoreSavedTable();

    bool OutputEnabledHere() const { return outputEnabledHere_; }
    const protocol::PointCalibrationItem& SavedTable() const { return savedTable_; }
    const protocol::PointCalibrationItem& WrittenTable() const { return writtenTable_; }

private:
    bool EnableOutputs();
    void DisableOutputs();
    bool WriteTable(const protocol::PointCalibrationItem& table);
    void ReloadConfiguration();
    bool WaitForMultiAccess();

    CalibrationLink& link_;
    protocol::SoftwareModeBlock softwareMode_;
    bool outputEnabledHere_ = false;
    protocol::PointCalibrationItem savedTable_;    // all zero when it could not be read
    protocol::PointCalibrationItem writtenTable_;  // the last table written into the frame
};

}  // namespace skyplate::frame::calib
