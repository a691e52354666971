#pragma once
// How a second copy of the program reaches the first in the same user session: the toolkit's IPC
// classes over a Unix-domain socket in the user's runtime folder (never a TCP port, which any user of
// the machine could reach). The first copy serves; a second one connects, sends one execute request
// ("calibrate", or nothing to be raised) and ends.
#include <wx/ipc.h>

#include <string>

namespace skyplate::frame {

// "." and the catalogue name: the single-instance name, the IPC topic, and (with ".socket") the socket's
// file name.
extern const char* const kInstanceName;

// The socket's path: in $XDG_RUNTIME_DIR when that is a folder of this user's that only they can
// enter, else in /tmp/skyplate-config-<uid>, made (mode 0700) or checked to be such a folder. Empty
// when no such folder can be had.
std::string InstanceSocketPath();

// The connection of both sides; in the running copy it acts on execute requests.
class InstanceConnection : public wxConnection {
public:
    bool OnExecute(const wxString& topic, const void* data, size_t size, wxIPCFormat format) override;
};

// The running copy's server: accepts a connection only for the instance topic.
class InstanceServer : public wxServer {
public:
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override;
};

// A second copy's side.
class InstanceClient : public wxClient {
public:
    wxConnectionBase* OnMakeConnection() override { return new InstanceConnection; }
};

// The second copy's hand-over: connects to the running copy and asks it to calibrate (calibrate set;
// the named frame, when one is named) or to come to the front. False when no connection came about.
bool HandOverToRunningCopy(bool calibrate, const std::string& frame = {});

}  // namespace skyplate::frame
