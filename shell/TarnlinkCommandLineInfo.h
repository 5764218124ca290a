#pragma once

// CTarnlinkCommandLineInfo: TarnLink's own options on top of the framework's
// reading of the command line (no argument: a new log; a path: that log).

#include "framework/CommandLine.h"
#include "sockets/Tls.h"

#include <cstdint>

class CTarnlinkCommandLineInfo : public CCommandLineInfo {
public:
    enum Action {
        actionWindow, // the window, with the log file named, if any
        actionHelp, // print the usage text
        actionVersion, // print the version
        actionRunScript, // run a script without a window
        actionBadArguments, // m_strError says what is wrong
    };

    void ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL bLast) override;

    Action m_nAction = actionWindow;
    CString m_strError;

    // The run without a window: where to, what, and where the transcript goes
    // (standard output when m_strLog is empty).
    CString m_strHost;
    CString m_strPort;
    CString m_strScript;
    CString m_strLog;
    std::uint64_t m_nLingerMs = 1000;
    // TLS from the start (--tls); certificates taken without their check,
    // for --tls and ;!starttls alike (--insecure; --insecure-tls is both);
    // authorities trusted besides the system's (--ca-file).
    BOOL m_bTls = FALSE;
    BOOL m_bInsecure = FALSE;
    CString m_strCaFile;
    // What the client says of itself and checks: a client certificate and
    // its key (--cert, --key; the key's passphrase is the first line of
    // --key-passphrase-file), the name checked in place of the host
    // (--servername), the lowest version (--tls-min).
    CString m_strCertificate;
    CString m_strKey;
    CString m_strPassphraseFile;
    CString m_strServerName;
    winsock::TlsVersion m_nTlsMin = winsock::TlsVersion::Tls12;

private:
    void Fail(const CString& strError);
    // Once every argument is read: what is missing or does not fit.
    void Finish();
    void TakeValue(LPCTSTR lpszValue);
    // --log names a file, and not the script.
    BOOL CheckLogOption();

    // The option whose value comes next, if any.
    CString m_strPending;
    BOOL m_bScriptOptions = FALSE;
    BOOL m_bLogNamed = FALSE;
};

// The text that --help prints.
LPCTSTR TarnlinkUsage();
