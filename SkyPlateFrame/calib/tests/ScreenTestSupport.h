#pragma once
// For the tests that show the program's windows on an X display while a driver thread plays the user:
// the toolkit started once per process, calls onto the toolkit thread, xdotool, and screenshots.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "SkyPlateFrame/window/tests/ToolkitEnvironment.h"

namespace skyplate::frame::calib::testing {

// The toolkit, started once for the whole test program; false when no display can be opened.
inline bool ToolkitReady() { return frame::testing::StartToolkit(); }

// Runs f on the toolkit thread (from any other thread) and returns its result; none when the toolkit
// did not get to it within a second (busy with a request, or no event loop runs any more).
template <class F>
auto OnToolkit(F f) -> std::optional<decltype(f())> {
    auto done = std::make_shared<std::promise<decltype(f())>>();
    auto result = done->get_future();
    wxTheApp->CallAfter([done, f] { done->set_value(f()); });
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// The user's mouse and keyboard, through the X server's test extension.
inline bool Xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

// Escape pressed in the window, as the toolkit reports a key to the window's key hook. Given in-process:
// on a bare X server (no window manager) the toolkit does not take keys sent through the X test
// extension to a window without controls, though it takes mouse clicks.
inline bool PressEscapeIn(wxWindow* window) {
    return OnToolkit([window] {
               wxKeyEvent key(wxEVT_CHAR_HOOK);
               key.m_keyCode = WXK_ESCAPE;
               key.SetEventObject(window);
               return window->GetEventHandler()->ProcessEvent(key);
           })
        .has_value();
}

// The whole screen into SKYPLATE_SCREENSHOT_DIR/name as PNG, when that variable is set; from any thread
// but the toolkit's.
inline void SaveScreenshot(const std::string& name) {
    const char* folder = std::getenv("SKYPLATE_SCREENSHOT_DIR");
    if (!folder) return;
    const std::string path = std::string(folder) + "/" + name;
    OnToolkit([path] {
        wxScreenDC screen;
        const wxSize size = screen.GetSize();
        wxBitmap bitmap(size);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        memory.SelectObject(wxNullBitmap);
        return bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
    });
}

}  // namespace skyplate::frame::calib::testing
