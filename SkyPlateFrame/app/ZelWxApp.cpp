#include "SkyPlateFrame/app/ZelWxApp.h"

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include "SkyPlateFrame/app/ProgramVersion.h"
#include "SkyPlateFrame/main/CPMainFrame.h"
#include "SkyPlateFrame/main/MainWindowHooks.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"

namespace skyplate::frame {

namespace {

constexpr const char* kCatalogue = "quillant-skyplate-config";
constexpr const char* kCatalogueSearchPrefix = "./locale/";

const wxCmdLineEntryDesc kOptions[] = {
    {wxCMD_LINE_SWITCH, "c", "calibrate", "calibrate mode", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_SWITCH, nullptr, "touch-view", "show the touches of the touch stream", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_OPTION, nullptr, "frame", "the frame to select (its identifier); with --calibrate, the frame to calibrate",
     wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_SWITCH, nullptr, "health", "show what each LED and receiver of the frames sees", wxCMD_LINE_VAL_NONE,
     0},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

void ShowMessage(const wxString& text) { wxMessageBox(text, _("Message"), wxOK | wxCENTRE); }

}  // namespace

void ZelWxApp::SetUpTranslation() {
    // The desktop's language for messages and formats; the catalogue comes from locale/ of the folder
    // the program was started in and, so that a start from the desktop's menu finds it too, from
    // locale/ beside the program.
    wxUILocale::UseDefault();
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(kCatalogueSearchPrefix);
    const wxFileName program(wxStandardPaths::Get().GetExecutablePath());
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(program.GetPathWithSep() + "locale");
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->AddStdCatalog();
    translations->AddCatalog(kCatalogue);
}

bool ZelWxApp::OnInit() {
    SetUpTranslation();
    commandLine_.SetCmdLine(argc, argv);
    commandLine_.SetDesc(kOptions);
    commandLine_.Parse(false);
    calibrateMode_ = commandLine_.Found("c");
    touchViewMode_ = commandLine_.Found("touch-view");
    wxString frame;
    if (commandLine_.Found("frame", &frame)) namedFrame_ = frame.ToStdString();
    healthMode_ = commandLine_.Found("health");
    ZelSource::SetModuleDirectory();
    ZelSource::ConfigureProgramLog(L"Config ");
    ZEL_INFO(L"Configuration Entry");
    const int version = ProgramVersionNumber(kProgramVersion);
    ZEL_INFO(L"Current version %d.%d", version / 10, version % 10);

    bool result = false;
    if (touchViewMode_) {
        // The touch view only reads the touch stream: it needs no RPC client and may run beside a copy
        // that shows the main window. It takes no part in the single-instance check, so that a main
        // window started after it is not turned away.
        result = true;
    } else if (healthMode_) {
        // Frame Health only reads the service's figures: it may run beside a copy that shows the main window.
        result = rpc::CreateRpcClient();
        if (!result) {
            ShowMessage(_("Service RPC not created, please retry after reboot."));
            rpc::DestroyRpcClient();
        }
    } else if ((instanceChecker_ = std::make_unique<wxSingleInstanceChecker>(kInstanceName))->IsAnotherRunning()) {
        // A copy that handed over ends without a window, and with success.
        handedOver_ = HandOverToRunningCopy(calibrateMode_, namedFrame_);
        if (!handedOver_) ShowMessage(_("Application already running, please try again."));
        result = handedOver_;
    } else {
        StartServing();
        if (!rpc::CreateRpcClient()) {
            ShowMessage(_("Service RPC not created, please retry after reboot."));
            rpc::DestroyRpcClient();
        } else {
            result = true;
        }
    }
    RegisterProgramParts(ProgramHooks());
    ZEL_INFO(L"Configuration Exit");
    return result;
}

bool ZelWxApp::StartServing() {
    const std::string socket = InstanceSocketPath();
    server_ = std::make_unique<InstanceServer>();
    if (socket.empty() || !server_->Create(socket)) {
        // The program works on; only a second copy cannot hand over to it.
        ZEL_EXCEPTION(L"No instance channel at %s", socket.c_str());
        server_.reset();
        return false;
    }
    return true;
}

int ZelWxApp::OnRun() {
    if (handedOver_) return 0;
    if (touchViewMode_) {
        if (ProgramHooks().touchView) ProgramHooks().touchView(nullptr);
        return 0;
    }
    if (healthMode_) {
        if (ProgramHooks().frameHealth) ProgramHooks().frameHealth(nullptr);
        rpc::DestroyRpcClient();
        return 0;
    }
    auto* window = new CPMainFrame(calibrateMode_);
    if (!namedFrame_.empty()) window->PreferFrame(namedFrame_);
    SetTopWindow(window);
    if (!window->Initialize() && !window->IsInitialized()) {
        ShowMessage(_("Device undetected, please insert device."));
    } else if (ProgramVersionNumber(kProgramVersion) >= window->LowestProgramVersion()) {
        window->ShowModal();
    } else {
        ShowMessage(
            _("Current firmware not be able to running on this driver, please download the lastest "
              "version driver and retry."));
    }
    window->Shutdown();
    window->Destroy();
    return 0;
}

int ZelWxApp::OnExit() {
    server_.reset();
    return 0;
}

}  // namespace skyplate::frame
