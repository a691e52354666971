/*
 * Finds a folder private to this user for a Unix-domain socket, serves execute requests on it in
 * the running copy, and lets a second copy send one request and disconnect. InstanceServer accepts
 * connections on the instance topic alone and gives each an InstanceConnection, whose OnExecute
 * raises the main window and starts calibration for a "calibrate" text request. The server and
 * HandOverToRunningCopy both take their path from InstanceSocketPath, so two copies of one user
 * meet at the same socket.
 */
#include "SkyPlateFrame/app/InstanceChannel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "SkyPlateFrame/main/CPMainFrame.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

const char* const kInstanceName = ".quillant-skyplate-config";

namespace {

constexpr const char* kCalibrateRequest = "calibrate";
constexpr const char* kIpcHost = "localhost";

// A folder that belongs to this user and that nobody else may enter or write.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a private folder is refused rather than
    // accepted.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The owner must be the effective user and no group or other bit may be set: 0700 passes, 0750
    // fails.
    return info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::string InstanceSocketPath() {
    std::string folder;
    // Only an absolute path is taken; an unset or relative value leaves folder empty and falls
    // back to /tmp.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') folder = runtime;
    if (folder.empty() || !IsPrivateFolder(folder)) {
        folder = "/tmp/skyplate-config-" + std::to_string(geteuid());
        // EEXIST is accepted because an earlier run may have made the folder; mkdir does not
        // change an existing one, so its owner and mode are checked next.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            ZEL_EXCEPTION_ERR(L"No folder for the instance socket: %s", folder.c_str());
            return {};
        }
        if (!IsPrivateFolder(folder)) {
            ZEL_EXCEPTION(L"The instance socket folder %s is not this user's alone", folder.c_str());
            return {};
        }
    }
    // Not the instance name alone: the single-instance checker's lock file has that name, and the two
    // folders may be one.
    return folder + "/" + kInstanceName + ".socket";
}

bool InstanceConnection::OnExecute(const wxString& topic, const void* data, size_t size, wxIPCFormat format) {
    // Other topics are acknowledged without acting.
    if (topic != kInstanceName) return true;
    // A top window that is not the main frame, or none yet, leaves the request ignored.
    auto* window = dynamic_cast<CPMainFrame*>(wxTheApp->GetTopWindow());
    if (window == nullptr) return true;
    window->Raise();
    ZEL_INFO(L"onexcute: size %d", static_cast<int>(size));
    const bool text = format == wxIPC_TEXT || format == wxIPC_UTF8TEXT;
    if (text && size >= 1 && data != nullptr) {
        // strnlen keeps the copy within size when no terminator was sent, and drops a trailing
        // NUL: "calibrate\0" with size 10 gives "calibrate".
        const std::string request(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
        // "calibrate", or "calibrate <frame>" from a copy started with --frame.
        const std::string prefix = std::string(kCalibrateRequest) + " ";
        // An empty request only raises the window; "calibrate F1" calibrates frame "F1";
        // "calibrated" matches neither branch.
        if (request == kCalibrateRequest)
            window->StartCalibration();
        else if (request.compare(0, prefix.size(), prefix) == 0)
            window->StartCalibration(request.substr(prefix.size()));
    }
    return true;
}

wxConnectionBase* InstanceServer::OnAcceptConnection(const wxString& topic) {
    // A null connection refuses any other topic.
    if (topic != kInstanceName) return nullptr;
    return new InstanceConnection;
}

bool HandOverToRunningCopy(bool calibrate, const std::string& frame) {
    const std::string socket = InstanceSocketPath();
    if (socket.empty()) return false;
    InstanceClient client;
    std::unique_ptr<wxConnectionBase> connection(client.MakeConnection(kIpcHost, socket, kInstanceName));
    if (!connection) return false;
    if (calibrate)
        connection->Execute(wxString(frame.empty() ? std::string(kCalibrateRequest)
                                                   : std::string(kCalibrateRequest) + " " + frame));
    else
        connection->Execute(wxEmptyString);
    connection->Disconnect();
    // True means a connection was made; whether Execute reached the running copy is not checked.
    return true;
}

}  // namespace skyplate::frame
