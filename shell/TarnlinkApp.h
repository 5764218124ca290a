#pragma once

// CTarnlinkApp: the application. One document in one main frame, whose two
// panes are both views of that document.

#include "framework/WinApp.h"
#include "shell/TarnlinkCommandLineInfo.h"

class CTarnlinkApp : public CWinApp {
public:
    CTarnlinkApp();
    ~CTarnlinkApp() override;

    BOOL InitApplication() override;
    BOOL InitInstance() override;

protected:
    void OnAppAbout();

    CTarnlinkCommandLineInfo m_cmdInfo;

    DECLARE_MESSAGE_MAP()
};
