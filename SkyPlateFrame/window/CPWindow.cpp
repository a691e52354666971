#include "SkyPlateFrame/window/CPWindow.h"

#include <wx/button.h>

#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

namespace {
// The second value of the lock trace lines: fixed, it tells the program's lock lines from others.
constexpr unsigned kLockTraceTag = 12;
}  // namespace

CPWindow::~CPWindow() = default;

bool CPWindow::GetMultiAccess(uint8_t& access) {
    bool ok = false;
    rpc::RpcRequest(protocol::RPC_COMMAND_GET_MULTI_ACCESS, &access, ok, nullptr, 0, 1);
    return ok;
}

bool CPWindow::IsMultiAccessAvailable(int& reachable) {
    uint8_t access = 0;
    bool ok = false;
    const int result = rpc::RpcRequest(protocol::RPC_COMMAND_GET_MULTI_ACCESS, &access, ok, nullptr, 0, 1);
    // The service answers a request for a frame it no longer has with an empty response: it is there,
    // only the frame is not, and the window then moves on to a frame that is (its next frame list).
    // Only no response at all, or no connection, means the service is gone.
    const ZelSource::ZelRPC* client = rpc::RpcClient();
    reachable = client != nullptr && client->IsConnected() && result >= 0 ? 1 : 0;
    if (!ok) return false;
    if (access == 0) {
        ZEL_DEBUG(L"Current multi-access not available");
        return false;
    }
    return true;
}

void CPWindow::MarkChanged() {
    if (!active_) return;
    changed_ = true;
    if (applyButton_ != nullptr) applyButton_->Enable(true);
}

void CPWindow::ApplyChanges() {
    if (!active_ || !changed_) return;
    ZEL_DEBUG(L"0x%0.8x object configuration set.Apply those setting",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    WindowLockGuard lock(*this, LOCK_SITE_APPLY);
    WriteSettings();
    changed_ = false;
    if (applyButton_ != nullptr) applyButton_->Enable(false);
    uint8_t answer = 0;
    bool ok = false;
    rpc::RpcRequest(protocol::RPC_COMMAND_SET_CONFIG_EVENT, &answer, ok, nullptr, 0, 1);
}

void CPWindow::LockWindow(unsigned site) {
    windowLock_.Lock();
    ZEL_DEBUG(L"RPC Locking...%u with thread:%u", site, kLockTraceTag);
}

void CPWindow::UnlockWindow(unsigned site) {
    windowLock_.Unlock();
    ZEL_DEBUG(L"RPC Unlocking...%u with thread:%u", site, kLockTraceTag);
}

bool CPWindow::TryLockWindow(unsigned site) {
    if (windowLock_.TryLock() != wxMUTEX_NO_ERROR) {
        ZEL_DEBUG(L"Try locking failed with %u", site);
        return false;
    }
    ZEL_DEBUG(L"RPC Locking...%u with thread:%u", site, kLockTraceTag);
    return true;
}

}  // namespace skyplate::frame
