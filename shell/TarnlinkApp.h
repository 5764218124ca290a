#pragma once

// CTarnlinkApp: the application. One document in one main frame, whose two
// panes are both views of that document.

#include "framework/WinApp.h"

class CTarnlinkApp : public CWinApp {
public:
    CTarnlinkApp();
    ~CTarnlinkApp() override;

    BOOL InitInstance() override;

protected:
    void OnAppAbout();

    DECLARE_MESSAGE_MAP()
};
