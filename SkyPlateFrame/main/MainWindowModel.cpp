#include "SkyPlateFrame/main/MainWindowModel.h"

#include <wx/intl.h>

#include <algorithm>
#include <optional>

#include "Protocol/ByteCodec.h"
#include "Protocol/DeviceIdentifier.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/RpcMessage.h"
#include "Protocol/SupportBlock.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::frame {

using namespace skyplate::protocol;

namespace {
// The monitor's wait between looks at the clock: the poll comes at most this much after it is due.
constexpr unsigned kPollGranularityMs = 10;
}  // namespace

MainWindowModel::MainWindowModel(bool calibrateMode) : calibrateMode_(calibrateMode) {}

MainWindowModel::~MainWindowModel() { Stop(); }

bool MainWindowModel::Initialize() {
    if (ReadSettings()) {
        SetActive(true);
        Start();
        SetInitialized(true);
    }
    return IsInitialized();
}

void MainWindowModel::Shutdown() {
    Stop();
    SetInitialized(false);
}

template <class Block>
bool MainWindowModel::ReadBlock(uint32_t packet, Block& block) {
    std::array<uint8_t, Block::kSize> answer{};
    bool ok = false;
    rpc::RpcRequest(packet, answer.data(), ok, nullptr, 0, static_cast<int>(Block::kSize));
    if (!ok) return false;
    block = *DecodeBlock<Block>(answer.data(), answer.size());
    return true;
}

bool MainWindowModel::ReadSettings() {
    WindowLockGuard lock(*this, LOCK_SITE_READ_SETTINGS);
    if (!WaitForFrameList() || !SyncFrameChooser()) return false;
    ReadBlocks();
    ShowValues();

    if (!ReadBlock(PACKET_IDEN_GET_CONFIG, blocks_.config)) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    const int version = blocks_.config.firmwareVersion;
    if (version < kMinimumFirmware) ShowFirmwareNotice();
    if (version >= kSupportBlockFirmware) ReadSupportBlock();
    return true;
}

void MainWindowModel::ReadSupportBlock() {
    SupportBlock support;
    if (ReadBlock(PACKET_IDEN_GET_MIN_SUPPORT, support)) {
        lowestProgramVersion_ = support.minimumHostVersion;
        const std::vector<std::string> fields = support.DescriptionFields();
        if (!fields.empty()) deviceKind_ = fields.front();
    }
    ZEL_DEBUG(L"Current serial %s", deviceKind_.c_str());
}

bool MainWindowModel::ListFrames() {
    std::vector<uint8_t> answer(kFrameListAnswerLength, 0);
    bool ok = false;
    const int length = rpc::RpcRequest(RPC_COMMAND_LIST_DEVICES, answer.data(), ok, nullptr, 0, kFrameListAnswerLength);
    if (!ok || length <= 0) return false;
    // A list that fills the answer without its terminator is cut off: not taken.
    std::optional<std::vector<std::string>> frames = ParseDeviceList(answer.data(), static_cast<size_t>(length));
    if (!frames) return false;
    frameList_ = std::move(*frames);
    return true;
}

// The service lists its frames once it has found them: a program started right after the service waits
// for them a little instead of reporting that there are none.
bool MainWindowModel::WaitForFrameList() {
    for (unsigned waited = 0;; waited += kFrameListRetryMs) {
        if (ListFrames() && !frameList_.empty()) return true;
        if (waited >= kFrameListWaitMs) return ListFrames();
        ZelSource::ZelSleep(kFrameListRetryMs);
    }
}

bool MainWindowModel::SyncFrameChooser() {
    if (frameList_.empty()) {
        // Every frame has gone: nothing of the last one stays on the screen.
        if (!chooser_.empty()) {
            chooser_.clear();
            selection_ = -1;
            ChooserChanged();
        }
        if (values_.status != MainWindowValues::Status::Gone) ClearValues(MainWindowValues::Status::Gone);
        return false;
    }
    std::vector<std::string> added = frameList_;
    if (chooser_.empty()) {
        chooser_ = added;
        if (preferredFrame_.empty() || !ChooseFrameNamed(preferredFrame_)) SelectEntry(0);
    } else {
        bool selectedGone = false;
        for (size_t i = 0; i < chooser_.size();) {
            const auto listed = std::find(added.begin(), added.end(), chooser_[i]);
            if (listed != added.end()) {
                added.erase(listed);  // shown already
                ++i;
                continue;
            }
            const int index = static_cast<int>(i);
            if (index == selection_) selectedGone = true;
            if (index < selection_) --selection_;
            chooser_.erase(chooser_.begin() + index);
        }
        chooser_.insert(chooser_.end(), added.begin(), added.end());
        if (selectedGone) SelectEntry(0);
    }
    ChooserChanged();
    return true;
}

void MainWindowModel::SelectEntry(int index) {
    selection_ = index;
    rpc::SelectRpcDevice(chooser_[static_cast<size_t>(index)]);
    ClearValues(MainWindowValues::Status::Inserted);
}

void MainWindowModel::ClearValues(MainWindowValues::Status status) {
    values_ = MainWindowValues{};
    values_.status = status;
    DisplayValues(values_);
}

void MainWindowModel::ChooseFrame(int index) {
    if (index < 0 || index >= static_cast<int>(chooser_.size())) return;
    SelectEntry(index);
}

bool MainWindowModel::ChooseFrameNamed(const std::string& identifier) {
    auto digits = [](const std::string& text) {
        std::string upper = text.substr(0, 16);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    };
    for (size_t i = 0; i < chooser_.size(); ++i) {
        if (digits(chooser_[i]) != digits(identifier)) continue;
        if (static_cast<int>(i) != selection_) SelectEntry(static_cast<int>(i));
        return true;
    }
    return false;
}

bool MainWindowModel::ReadBlocks() {
    // Blocks count as a frame's only once all of them were read from it.
    blocksFrame_.clear();
    const std::string frame = rpc::SelectedRpcDevice().identifier;
    if (!ReadBlock(PACKET_IDEN_GET_CONFIG, blocks_.config)) {
        ZEL_EXCEPTION_ERR(L"Get response failed");
        return false;
    }
    if (!ReadBlock(PACKET_IDEN_GET_INFO, blocks_.info) ||
        !ReadBlock(PACKET_IDEN_GET_SOFTWARE_MODE_INFO, blocks_.softwareMode)) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    blocksFrame_ = frame;
    return true;
}

void MainWindowModel::ShowValues() {
    // Blocks read before the chooser moved to another frame are not that frame's: its values, and the
    // mode of a newly selected frame, wait for the next read.
    const rpc::RpcDeviceSelection selected = rpc::SelectedRpcDevice();
    if (selection_ < 0 || blocksFrame_ != selected.identifier) return;
    // The Windows releases whose touch reports could not carry multi-touch forced mouse mode here; no
    // system this program runs on has that limit, so both modes are always offered.
    MainWindowValues values;
    const SoftwareModeBlock& mode = blocks_.softwareMode;
    if (selected.selected && (mode.win7Mode != 0 || mode.mouseEnabled != 0)) {
        // Both set: Mouse is checked last, and one radio group keeps the last one.
        values.modeKnown = true;
        values.multiTouch = mode.mouseEnabled == 0;
        multiTouchChosen_ = values.multiTouch;
    }
    values.touches = wxString::Format("%d", blocks_.info.contacts);
    if (deviceKind_ == "camera") blocks_.config.lcdSize = kCameraScreenInches;
    values.lcdType = wxString::Format("%d %s", blocks_.config.lcdSize, _("Inches"));
    const unsigned version = blocks_.config.firmwareVersion;
    values.firmware = version < 2 ? wxString("1.0") : wxString::Format("%u.%u", version / 10, version % 10);
    rpc::ClearRpcDeviceSelected();
    values_ = values;
    DisplayValues(values_);
}

void MainWindowModel::WriteSettings() {
    SoftwareModeBlock& block = blocks_.softwareMode;
    bool ok = ReadBlock(PACKET_IDEN_GET_SOFTWARE_MODE_INFO, block);
    if (ok) {
        block.win7Mode = multiTouchChosen_ ? 1 : 0;
        block.mouseEnabled = multiTouchChosen_ ? 0 : 1;
        const auto bytes = EncodeBlock(block);
        uint8_t answer = 0;
        rpc::RpcRequest(PACKET_IDEN_SET_SOFTWARE_MODE_INFO, &answer, ok, bytes.data(), static_cast<int>(bytes.size()),
                        1);
    }
    if (!ok) ZEL_EXCEPTION_ERR(L"Get response failed! ");
}

MainWindowModel::PollResult MainWindowModel::Poll() {
    WindowLockGuard lock(*this, LOCK_SITE_MONITOR);
    int reachable = 0;
    const bool available = IsMultiAccessAvailable(reachable);
    bool listed = false;
    if (available) {
        if (ProgramHooks().syncOrientation) ProgramHooks().syncOrientation(*this, lastOrientationCheck_);
        if (ProgramHooks().restoreInterruptedCalibration) ProgramHooks().restoreInterruptedCalibration();
        listed = ListFrames();
        reachable = listed && ReadBlocks() ? 1 : 0;
    } else if (reachable != 0) {
        // The service answered but the frame is busy or gone: the frame list still comes from the
        // service itself, and a refresh with it moves the chooser off a frame that has gone.
        ListFrames();
    }
    if ((available && !listed) || reachable == 0) {
        IsMultiAccessAvailable(reachable);
        if (reachable == 0) return PollResult::ServiceGone;
    }
    return reachable != 0 ? PollResult::Refresh : PollResult::Quiet;
}

void MainWindowModel::Run() {
    bool first = true;
    uint32_t lastPoll = 0;
    while (!IsStopRequested()) {
        ZelSource::ZelSleep(kPollGranularityMs);
        const uint32_t now = ZelSource::ZelTickCount();
        if (!first && now - lastPoll < kPollIntervalMs) continue;
        first = false;
        lastPoll = now;
        const PollResult result = Poll();
        if (result == PollResult::ServiceGone) {
            PostServiceGone();
            return;
        }
        if (result == PollResult::Refresh) PostRefresh();
        ZelSource::ZelSleep(kPollRestMs);
    }
}

}  // namespace skyplate::frame
