#include "shell/TarnlinkApp.h"

#include "exchange/TarnlinkView.h"
#include "framework/CommandLine.h"
#include "framework/DocTemplate.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "shell/AboutDlg.h"
#include "shell/MainFrame.h"
#include "shell/TarnlinkDoc.h"

#include <cstdio>

BEGIN_MESSAGE_MAP(CTarnlinkApp, CWinApp)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

namespace {

// `tarnlink --version` prints what the version record says.
bool PrintVersionIfAsked(const std::vector<CString>& arguments)
{
    if (arguments.size() != 1 || !(arguments[0] == "--version"))
        return false;
    const VERSION_RESOURCE* version = AfxGetResourceHandle()->pVersion;
    std::printf("%s %u.%u.%u.%u\n", AfxGetAppName(), version->wProductVersion[0], version->wProductVersion[1],
                version->wProductVersion[2], version->wProductVersion[3]);
    return true;
}

} // namespace

CTarnlinkApp::CTarnlinkApp() : CWinApp(nullptr) { AfxSetResourceHandle(TarnlinkResources()); }

CTarnlinkApp::~CTarnlinkApp() = default;

BOOL CTarnlinkApp::InitInstance()
{
    if (PrintVersionIfAsked(m_arguments)) {
        m_nStartExitCode = 0;
        return FALSE;
    }
    Enable3dControls();
    LoadStdProfileSettings(4);
    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CTarnlinkDoc), RUNTIME_CLASS(CMainFrame),
                                          RUNTIME_CLASS(CTarnlinkView)));
    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!ProcessShellCommand(cmdInfo))
        return FALSE;
    return TRUE;
}

void CTarnlinkApp::OnAppAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}
