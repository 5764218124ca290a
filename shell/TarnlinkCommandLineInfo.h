#pragma once

// CTarnlinkCommandLineInfo: TarnLink's own options on top of the framework's
// reading of the command line (no argument: a new log; a path: that log).

#include "framework/CommandLine.h"

class CTarnlinkCommandLineInfo : public CCommandLineInfo {
public:
    enum Action {
        actionWindow, // the window, with the log file named, if any
        actionHelp, // print the usage text
        actionVersion, // print the version
        actionBadArguments, // m_strError says what is wrong
    };

    void ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL bLast) override;

    // Whether the start shows a window, and so needs a display.
    BOOL NeedsWindow() const { return m_nAction == actionWindow; }

    Action m_nAction = actionWindow;
    CString m_strError;

private:
    void Fail(const CString& strError);
};

// The text that --help prints.
LPCTSTR TarnlinkUsage();
