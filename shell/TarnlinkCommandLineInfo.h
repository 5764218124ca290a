#pragma once

// CTarnlinkCommandLineInfo: TarnLink's own options on top of the framework's
// reading of the command line (no argument: a new log; a path: that log).

#include "exchange/LineEnd.h"
#include "framework/CommandLine.h"
#include "sockets/Tls.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
    // Or, with --listen, where to wait for the client (the address as typed,
    // 127.0.0.1 when none was; the port, 0 for one the system picks), and
    // how long (--accept-timeout; for ever without it).
    BOOL m_bListen = FALSE;
    CString m_strListenAddress;
    CString m_strListenPort;
    BOOL m_bAcceptTimeout = FALSE;
    std::uint64_t m_nAcceptTimeoutMs = 0;
    // The server's certificate for --listen --tls: files (--cert, --key), or
    // one made for the run (--self-signed); with --connect, the client's.
    CString m_strCertificate;
    CString m_strKey;
    BOOL m_bSelfSigned = FALSE;
    CString m_strScript;
    CString m_strLog;
    std::uint64_t m_nLingerMs = 1000;
    // TLS from the start (--tls); certificates taken without their check,
    // for --tls and ;!starttls alike (--insecure; --insecure-tls is both);
    // authorities trusted besides the system's (--ca-file).
    BOOL m_bTls = FALSE;
    BOOL m_bInsecure = FALSE;
    CString m_strCaFile;
    // With --connect, what the client says of itself and checks: a client
    // certificate and its key (--cert, --key, as above; the key's passphrase
    // is the first line of --key-passphrase-file), the name checked in place
    // of the host (--servername), the lowest version (--tls-min).
    CString m_strPassphraseFile;
    CString m_strServerName;
    winsock::TlsVersion m_nTlsMin = winsock::TlsVersion::Tls12;
    BOOL m_bTlsMinGiven = FALSE;
    // What follows each line of the script (--line-end); the server's lines
    // shown whole across reads (--join-reads).
    LineEnd m_nLineEnd = LineEnd::crlf;
    BOOL m_bJoinReads = FALSE;
    // The lines for the script's ;!ask lines, one a line in order
    // (--answers); the environment's TARNLINK_ASK_N for those it lacks.
    CString m_strAnswers;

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
    // Which argument ParseParam has, counting from 0.
    std::size_t m_nArgument = 0;
};

// The text that --help prints.
LPCTSTR TarnlinkUsage();
// What a usage error prints on standard error: what is wrong, and where to
// read more.
CString TarnlinkUsageError(const CString& strError);

// Splits the value of --connect, HOST:PORT (the port after the last colon;
// an IPv6 address in brackets, [::1]:25), into host and port, or says in
// strError which part is wrong.
BOOL SplitConnectArgument(const std::string& text, CString& strHost, CString& strPort, CString& strError);
