/*
 * Runs the frame side of calibration through a CalibrationLink. Prepare switches the touch outputs
 * on when needed, reads and keeps the stored table, writes an empty one, has the configuration
 * reloaded and waits for the frame; Commit writes the new table after switching outputs back off
 * if Prepare switched them on; RestoreSavedTable writes the kept table back. DisableOutputs reuses
 * the mode block read in EnableOutputs, so Prepare must run before Commit.
 */
#include "SkyPlateFrame/calib/CalibrationSession.h"

#include "Protocol/ByteCodec.h"
#include "Protocol/PacketIdentifiers.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame::calib {

namespace {

constexpr uint32_t kCommandReloadConfiguration = 6;  // the service re-reads the frame's configuration

}  // namespace

bool CalibrationSession::Prepare() {
    if (!EnableOutputs()) return false;

    auto request = protocol::EncodeBlock(protocol::NvmItemRecord::ForRead(protocol::NVM_INDEX_CALIBRATION));
    std::array<uint8_t, protocol::NvmItemRecord::kSize> answer{};
    // Cleared first, so a failed read leaves an all-zero table rather than one from an earlier
    // session.
    savedTable_ = {};
    // A failed read does not stop preparation; the zero table is what a later restore writes.
    if (link_.Request(protocol::PACKET_IDEN_READ_NVM, answer.data(), request.data(), int(request.size()),
                      int(answer.size()))) {
        const auto record = protocol::DecodeBlock<protocol::NvmItemRecord>(answer.data(), answer.size());
        if (record) {
            if (auto table = record->DataAs<protocol::PointCalibrationItem>()) savedTable_ = *table;
        }
    }

    // Handed on before the clearing write, so it outlives a lost service.
    link_.KeepSavedTable(savedTable_);
    // The default item is written so the frame reports unmapped positions while points are taken.
    if (!WriteTable(protocol::PointCalibrationItem{})) return false;
    // The reload's answer is not checked; only the wait decides the result.
    ReloadConfiguration();
    return WaitForMultiAccess();
}

bool CalibrationSession::Commit(const protocol::PointCalibrationItem& table) {
    // Outputs that were already both on before Prepare stay on.
    if (outputEnabledHere_) DisableOutputs();
    // The write's result is ignored; Commit's result reflects only the wait.
    WriteTable(table);
    ReloadConfiguration();
    return WaitForMultiAccess();
}

bool CalibrationSession::RestoreSavedTable() {
    // The configuration is reloaded even when the write failed.
    const bool written = WriteTable(savedTable_);
    ReloadConfiguration();
    return written;
}

bool CalibrationSession::EnableOutputs() {
    std::array<uint8_t, protocol::SoftwareModeBlock::kSize> block{};
    if (!link_.Request(protocol::PACKET_IDEN_GET_SOFTWARE_MODE_INFO, block.data(), nullptr, 0, int(block.size()))) {
        // Switching the outputs on writes the whole block back: one never read would write zero ports
        // and addresses into the frame.
        ZEL_EXCEPTION_ERR(L"Enable TUIO failed! ");
        return false;
    }
    softwareMode_ = *protocol::DecodeBlock<protocol::SoftwareModeBlock>(block.data(), block.size());
    // When both modes are on already nothing is written and outputEnabledHere_ stays false; when
    // one is off, both are set and the whole block written back.
    if (softwareMode_.tuioTcpMode != 0 && softwareMode_.tuioUdpMode != 0) return true;
    softwareMode_.tuioTcpMode = 1;
    softwareMode_.tuioUdpMode = 1;
    const auto payload = protocol::EncodeBlock(softwareMode_);
    uint8_t accepted = 0;
    if (!link_.Request(protocol::PACKET_IDEN_SET_SOFTWARE_MODE_INFO, &accepted, payload.data(), int(payload.size()),
                       1)) {
        ZEL_EXCEPTION_ERR(L"Enable TUIO failed! ");
        return false;
    }
    outputEnabledHere_ = true;
    return true;
}

void CalibrationSession::DisableOutputs() {
    // All other fields are written back as they were read.
    softwareMode_.tuioTcpMode = 0;
    softwareMode_.tuioUdpMode = 0;
    const auto payload = protocol::EncodeBlock(softwareMode_);
    uint8_t accepted = 0;
    // On failure outputEnabledHere_ stays true, so a later Commit tries again.
    if (link_.Request(protocol::PACKET_IDEN_SET_SOFTWARE_MODE_INFO, &accepted, payload.data(), int(payload.size()), 1))
        outputEnabledHere_ = false;
    else
        ZEL_EXCEPTION_ERR(L"Disable TUIO failed! ");
}

bool CalibrationSession::WriteTable(const protocol::PointCalibrationItem& table) {
    const auto record = protocol::NvmItemRecord::ForWrite(protocol::NVM_INDEX_CALIBRATION, table);
    const auto payload = protocol::EncodeBlock(record);
    uint8_t accepted = 0;
    if (!link_.Request(protocol::PACKET_IDEN_WRITE_NVM, &accepted, payload.data(), int(payload.size()), 1)) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    // Updated only after the frame acknowledged the write.
    writtenTable_ = table;
    return true;
}

void CalibrationSession::ReloadConfiguration() {
    uint8_t answer = 0;
    // The answer is ignored.
    link_.Request(kCommandReloadConfiguration, &answer, nullptr, 0, 1);
}

bool CalibrationSession::WaitForMultiAccess() {
    // At most 11 queries: one now and ten more 500 ms apart, about 5 s in all.
    if (link_.MayUseFrame()) return true;
    for (unsigned i = 0; i < kBusyRetries; ++i) {
        link_.SleepMs(kBusyRetrySleepMs);
        if (link_.MayUseFrame()) return true;
    }
    return false;
}

}  // namespace skyplate::frame::calib
