#pragma once

// CCommandLineInfo: what the command line asks the application to do at
// start-up. ParseCommandLine hands it each argument after the program's
// name; ProcessShellCommand carries it out.
//
// An argument of more than one character that starts with '-' is a flag,
// handed over without its leading dashes ("--help" is the flag "help"); any
// other argument is a parameter. No argument asks for a new document; the
// first parameter is a file to open. Flags mean nothing here: an
// application that has options gives them meaning in its own ParseParam.

#include "framework/String.h"

class CCommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen, FileNothing };

    CCommandLineInfo();
    virtual ~CCommandLineInfo();

    virtual void ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL bLast);

    ShellCommand m_nShellCommand = FileNew;
    CString m_strFileName;
};
