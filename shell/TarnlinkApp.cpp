#include "shell/TarnlinkApp.h"

#include "exchange/TarnlinkView.h"
#include "framework/CommandLine.h"
#include "framework/DocTemplate.h"
#include "resources/Resource.h"
#include "resources/TarnlinkResources.h"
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
void PrintVersion()
{
    const VERSION_RESOURCE* version = AfxGetResourceHandle()->pVersion;
    std::printf("%s %u.%u.%u.%u\n", AfxGetAppName(), version->wProductVersion[0], version->wProductVersion[1],
        version->wProductVersion[2], version->wProductVersion[3]);
}

} // namespace

CTarnlinkApp::CTarnlinkApp()
    : CWinApp(nullptr)
{
    AfxSetResourceHandle(TarnlinkResources());
}

CTarnlinkApp::~CTarnlinkApp() = default;

BOOL CTarnlinkApp::InitInstance()
{
    Enable3dControls();
    LoadStdProfileSettings(4);
    AddDocTemplate(new CSingleDocTemplate(
        IDR_MAINFRAME, RUNTIME_CLASS(CTarnlinkDoc), RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CTarnlinkView)));
    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppVersion)
        PrintVersion();
    if (!ProcessShellCommand(cmdInfo))
        return FALSE;
    return TRUE;
}

void CTarnlinkApp::OnAppAbout()
{
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}
