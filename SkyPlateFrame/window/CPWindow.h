#pragma once
// The base of every settings window of the configuration program (the main window and its dialogs):
// the same rules for locking, for asking the service whether the device may be used, and for applying
// changed settings.
//
// Every sequence of RPC requests of a window runs under its window lock, and the toolkit thread holds a
// window's lock while it shows a dialog of that window: so at most one sequence talks to the service at a
// time, and a window's monitor thread waits while a dialog is open. A handler on the toolkit thread that
// must not wait takes the lock with TryLockWindow and skips its work when that fails.
//
// Threads: the lock from any thread; MarkChanged, ApplyChanges and the apply button on the toolkit thread
// only. active, changed and initialized are atomic, since the monitor thread reads them.
#include <wx/thread.h>

#include <atomic>
#include <cstdint>

class wxButton;

namespace skyplate::frame {

class CPWindow {
public:
    CPWindow() = default;
    virtual ~CPWindow();
    CPWindow(const CPWindow&) = delete;
    CPWindow& operator=(const CPWindow&) = delete;

    // Builds the window's content, reads its settings; on success marks it active and initialized.
    // Returns whether it is initialized.
    virtual bool Initialize() = 0;
    // Stops the window's own threads and clears initialized.
    virtual void Shutdown() = 0;
    // Sends the window's settings to the device (caller holds the window lock).
    virtual void WriteSettings() = 0;
    // Reads them from the device; returns success.
    virtual bool ReadSettings() = 0;

    // Command 5: whether the service lets this program reach the selected frame now. access receives the
    // answer byte; returns whether the request succeeded.
    virtual bool GetMultiAccess(uint8_t& access);
    // reachable: 0 when the service did not answer, 1 when it did (an empty answer, for a frame that
    // has gone, is an answer too). True only when it answered that the frame may be used; an answer of 0
    // (the service's session is busy with the frame) logs Debug "Current multi-access not available".
    virtual bool IsMultiAccessAvailable(int& reachable);

    // A setting was changed by the user: while active, marks the window changed and enables Apply.
    void MarkChanged();
    // While active and changed: under the lock (site 9) WriteSettings, clear changed, disable Apply, then
    // command 6 so that the service re-reads the frame. Otherwise sends nothing.
    void ApplyChanges();

    bool IsActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    bool IsChanged() const { return changed_; }
    bool IsInitialized() const { return initialized_; }
    void SetApplyButton(wxButton* button) { applyButton_ = button; }
    wxButton* ApplyButton() const { return applyButton_; }

    // The window lock. site names the place in the program that takes it; both lines are logged at
    // Debug level with the site and 12, the way every lock site of the program is traced.
    void LockWindow(unsigned site);
    void UnlockWindow(unsigned site);
    // Takes the lock only when it is free; otherwise logs Debug "Try locking failed with %u" with site.
    bool TryLockWindow(unsigned site);

protected:
    void SetInitialized(bool initialized) { initialized_ = initialized; }

private:
    std::atomic<bool> active_{false};
    std::atomic<bool> changed_{false};
    wxButton* applyButton_ = nullptr;  // the window's; may be none
    wxMutex windowLock_;
    std::atomic<bool> initialized_{false};
};

// Holds a window's lock for a scope.
class WindowLockGuard {
public:
    WindowLockGuard(CPWindow& window, unsigned site) : window_(window), site_(site) { window_.LockWindow(site_); }
    ~WindowLockGuard() { window_.UnlockWindow(site_); }
    WindowLockGuard(const WindowLockGuard&) = delete;
    WindowLockGuard& operator=(const WindowLockGuard&) = delete;

private:
    CPWindow& window_;
    unsigned site_;
};

// The lock sites of the program, one number per place that takes a window lock.
enum WindowLockSite : unsigned {
    LOCK_SITE_MONITOR = 1,
    LOCK_SITE_READ_SETTINGS = 2,
    LOCK_SITE_DIALOG_READ = 3,
    LOCK_SITE_ADVANCED_SETTING = 4,
    LOCK_SITE_CALIBRATION = 5,
    LOCK_SITE_RESET = 7,
    LOCK_SITE_APPLY = 9,
    LOCK_SITE_REFRESH = 11,
};

}  // namespace skyplate::frame
