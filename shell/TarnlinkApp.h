#pragma once

// CTarnlinkApp: the application. One document in one main frame, whose two
// panes are both views of that document.

#include "framework/WinApp.h"
#include "shell/TarnlinkCommandLineInfo.h"

#include <memory>

class CWindowlessRun;

class CTarnlinkApp : public CWinApp {
public:
    CTarnlinkApp();
    ~CTarnlinkApp() override;

    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override;

protected:
    void OnAppAbout();

    CTarnlinkCommandLineInfo m_cmdInfo;
    // A script run without a window, while one runs.
    std::unique_ptr<CWindowlessRun> m_pWindowlessRun;

    DECLARE_MESSAGE_MAP()
};
