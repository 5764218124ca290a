#include "shell/TarnlinkApp.h"

#include "framework/DocTemplate.h"
#include "resources/Resource.h"
#include "resources/TarnlinkResources.h"
#include "shell/AboutDlg.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkDoc.h"
#include "shell/TarnlinkView.h"
#include "shell/WindowlessRun.h"

#include <cstdio>

BEGIN_MESSAGE_MAP(CTarnlinkApp, CWinApp)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

namespace {

// `tarnlink --version` prints the version the About box shows.
void PrintVersion()
{
    std::printf("%s %s\n", AfxGetAppName(), TarnlinkVersion());
}

const char kNoDisplay[]
    = "tarnlink: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window has\n"
      "nowhere to go. Start TarnLink in a desktop session, on a virtual display (xvfb-run tarnlink, or\n"
      "scripts/start --vnc from TarnLink's source tree, which serves one over VNC on 127.0.0.1), or name a\n"
      "display in DISPLAY. tarnlink --help says what it can do without a window.\n";

} // namespace

CTarnlinkApp::CTarnlinkApp()
    : CWinApp(nullptr)
{
    // Set in the constructor because PrintVersion reads the version record through this handle
    // during InitApplication, before InitInstance runs.
    AfxSetResourceHandle(TarnlinkResources());
}

CTarnlinkApp::~CTarnlinkApp() = default;

BOOL CTarnlinkApp::InitApplication()
{
    // What the command line asks is known before the toolkit starts, so
    // that what needs no window needs no display either.
    ParseCommandLine(m_cmdInfo);
    switch (m_cmdInfo.m_nAction) {
    case CTarnlinkCommandLineInfo::actionHelp:
        std::fputs(TarnlinkUsage(), stdout);
        m_nStartExitCode = 0;
        return FALSE;
    case CTarnlinkCommandLineInfo::actionVersion:
        PrintVersion();
        m_nStartExitCode = 0;
        return FALSE;
    case CTarnlinkCommandLineInfo::actionBadArguments:
        std::fputs(TarnlinkUsageError(m_cmdInfo.m_strError).GetString(), stderr);
        m_nStartExitCode = 2;
        return FALSE;
    case CTarnlinkCommandLineInfo::actionRunScript:
        m_bNeedsDisplay = FALSE;
        return TRUE;
    case CTarnlinkCommandLineInfo::actionWindow:
        break;
    }
    if (!AfxHasDisplay()) {
        std::fputs(kNoDisplay, stderr);
        m_nStartExitCode = 1;
        return FALSE;
    }
    return TRUE;
}

BOOL CTarnlinkApp::InitInstance()
{
    if (m_cmdInfo.m_nAction == CTarnlinkCommandLineInfo::actionRunScript) {
        m_pWindowlessRun = std::make_unique<CWindowlessRun>();
        if (m_pWindowlessRun->Start(m_cmdInfo))
            return TRUE;
        m_nStartExitCode = m_pWindowlessRun->m_nStatus;
        return FALSE;
    }
    Enable3dControls();
    LoadStdProfileSettings(4);
    AddDocTemplate(new CSingleDocTemplate(
        IDR_MAINFRAME, RUNTIME_CLASS(CTarnlinkDoc), RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CTarnlinkView)));
    if (m_cmdInfo.m_nShellCommand == CCommandLineInfo::FileOpen) {
        // The window comes first and the file is opened into it as Open Log
        // does: one that cannot be opened is said in a box over the window,
        // which stays with an empty untitled log.
        CTarnlinkCommandLineInfo newLog;
        if (!ProcessShellCommand(newLog))
            return FALSE;
        OpenDocumentFile(m_cmdInfo.m_strFileName);
        return TRUE;
    }
    return ProcessShellCommand(m_cmdInfo);
}

int CTarnlinkApp::ExitInstance()
{
    // The run is destroyed before the base class finishes the application; without a script run
    // the pointer is null and this does nothing.
    m_pWindowlessRun.reset();
    return CWinApp::ExitInstance();
}

void CTarnlinkApp::OnAppAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}
