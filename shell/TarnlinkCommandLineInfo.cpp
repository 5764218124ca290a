#include "shell/TarnlinkCommandLineInfo.h"

#include "engine/ListenAddress.h"
#include "exchange/ScriptDirective.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// An option as the user wrote it, from the flag it became: "h" was "-h",
// "help" was "--help".
CString OptionText(LPCTSTR lpszFlag)
{
    return CString(std::strlen(lpszFlag) == 1 ? "-" : "--") + lpszFlag;
}

// The options that take a value.
bool TakesValue(const std::string& option)
{
    return option == "connect" || option == "script" || option == "log" || option == "linger" || option == "ca-file"
        || option == "listen" || option == "accept-timeout" || option == "cert" || option == "key";
}

// HOST:PORT, the port after the last colon; an IPv6 address in brackets.
bool SplitHostPort(const std::string& text, CString& strHost, CString& strPort)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long number = std::stol(port);
    if (number < 1 || number > 65535)
        return false;
    strHost = host.c_str();
    strPort = port.c_str();
    return true;
}

} // namespace

LPCTSTR TarnlinkUsage()
{
    return "Usage: tarnlink [LOGFILE]\n"
           "       tarnlink --connect HOST:PORT --script FILE [--tls] [--insecure]\n"
           "                [--ca-file FILE] [--log FILE] [--linger SECONDS]\n"
           "       tarnlink --listen [ADDRESS:]PORT --script FILE [--tls]\n"
           "                [--cert FILE [--key FILE] | --self-signed] [--log FILE]\n"
           "                [--linger SECONDS] [--accept-timeout SECONDS]\n"
           "       tarnlink --help | --version\n"
           "\n"
           "TarnLink is a test client for line-oriented TCP services (SMTP, POP3, IMAP, HTTP,\n"
           "echo...). Without options it opens its window, with LOGFILE in the log pane when\n"
           "one is named.\n"
           "\n"
           "With --connect and --script it runs the script without a window and needs no\n"
           "display: it connects, sends the script as Script > Open Script does (its ;!expect,\n"
           ";!wait, ;!timeout and ;!starttls lines pace it), keeps reading for a while after\n"
           "the last line, then closes. The transcript, the bytes the log pane would hold, goes\n"
           "to standard output as it grows.\n"
           "\n"
           "With --listen instead of --connect it is the server end: it listens, says\n"
           "\"tarnlink: listening on ADDRESS port N\" on standard error, takes the first\n"
           "client that connects, and runs the script with it as it would with a server.\n"
           "\n"
           "Options:\n"
           "  --connect HOST:PORT  the server: a name or an address, and the port\n"
           "                       (an IPv6 address in brackets: [::1]:25)\n"
           "  --listen [ADDRESS:]PORT  wait for a client there instead: ADDRESS is\n"
           "                       127.0.0.1 unless given (::1 in brackets: [::1]:2525;\n"
           "                       0.0.0.0 or [::] for every address); port 0 is one the\n"
           "                       system picks\n"
           "  --script FILE        the script to send\n"
           "  --tls                speak TLS from the start; the server's certificate must be\n"
           "                       trusted (the system's trust store; SSL_CERT_FILE and\n"
           "                       SSL_CERT_DIR are honoured), as at a ;!starttls; with\n"
           "                       --listen, speak TLS as the server from the start\n"
           "  --ca-file FILE       trust the certificates in FILE (PEM) as well as the\n"
           "                       system's, for --tls and ;!starttls\n"
           "  --insecure           take a certificate that does not verify, for --tls and\n"
           "                       ;!starttls alike; the log says so\n"
           "  --insecure-tls       the same as --tls --insecure\n"
           "  --cert FILE          with --listen: the server's certificate (PEM), for --tls\n"
           "                       and ;!starttls\n"
           "  --key FILE           its private key (PEM); the certificate's file when not\n"
           "                       given\n"
           "  --self-signed        with --listen: a certificate made for this run, in\n"
           "                       memory only, its SHA-256 fingerprint in the transcript\n"
           "                       (a ;!starttls without --cert makes one too)\n"
           "  --accept-timeout SECONDS  with --listen: give up when no client has come\n"
           "                       within this time (default: wait for ever)\n"
           "  --log FILE           write the transcript to FILE instead, put in place whole\n"
           "                       once the run ends (FILE is left alone when there is no\n"
           "                       transcript: no connection was made)\n"
           "  --linger SECONDS     after the last line, keep reading this long, or until the\n"
           "                       server closes (default 1; 0.5 is half a second)\n"
           "  -h, --help           print this text and exit\n"
           "  --version            print the version and exit\n"
           "\n"
           "Exit status of a run without a window:\n"
           "  0  the script ran to its end\n"
           "  1  an expect timed out, a line was not sent whole, TLS did not start at a\n"
           "     ;!starttls, or the server closed the connection before the end; or\n"
           "     the transcript could not be written\n"
           "  2  bad arguments, a script that cannot be read or has a wrong directive, or\n"
           "     a --ca-file or a --cert that cannot be read\n"
           "  3  the connection could not be made (TLS included); with --listen, no\n"
           "     client came within the accept timeout, or the port could not be listened on\n"
           "  4  the server's certificate was not trusted (without --insecure)\n"
           "  128 + N  stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP), the\n"
           "     transcript so far written\n"
           "Every failure also writes one line on standard error.\n"
           "\n"
           "Certificates, as in the window: one that does not verify is still taken when it\n"
           "is the one always trusted for HOST:PORT (chosen in its box in the window;\n"
           "Connection > Trusted Certificates lists them). One that verifies is taken, and\n"
           "replaces one always trusted for HOST:PORT, which is then forgotten.\n";
}

void CTarnlinkCommandLineInfo::ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL bLast)
{
    if (m_nAction == actionBadArguments)
        return;
    if (!m_strPending.IsEmpty()) {
        // A value may itself begin with a dash (a file named "-x").
        TakeValue(lpszParam);
    } else if (!bFlag) {
        CCommandLineInfo::ParseParam(lpszParam, bFlag, bLast);
    } else {
        std::string option = lpszParam;
        std::string value;
        const std::size_t equals = option.find('=');
        if (equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        if (option == "help" || option == "h") {
            m_nAction = actionHelp;
        } else if (option == "version") {
            if (m_nAction != actionHelp)
                m_nAction = actionVersion;
        } else if ((option == "tls" || option == "insecure" || option == "insecure-tls")
            && equals == std::string::npos) {
            m_bTls = m_bTls || option != "insecure";
            m_bInsecure = m_bInsecure || option != "tls";
            m_bScriptOptions = TRUE;
        } else if (option == "self-signed" && equals == std::string::npos) {
            m_bSelfSigned = TRUE;
            m_bScriptOptions = TRUE;
        } else if (TakesValue(option)) {
            m_strPending = option.c_str();
            m_bScriptOptions = TRUE;
            if (equals != std::string::npos)
                TakeValue(value.c_str());
        } else {
            Fail("unknown option " + OptionText(lpszParam));
        }
    }
    if (bLast)
        Finish();
}

void CTarnlinkCommandLineInfo::TakeValue(LPCTSTR lpszValue)
{
    const CString option = m_strPending;
    m_strPending.Empty();
    if (option == "connect") {
        if (!SplitHostPort(lpszValue, m_strHost, m_strPort))
            Fail(CString("--connect wants HOST:PORT with a port from 1 to 65535, not ") + lpszValue);
    } else if (option == "listen") {
        m_bListen = TRUE;
        if (!ParseListenTarget(lpszValue, m_strListenAddress, m_strListenPort))
            Fail(CString("--listen wants [ADDRESS:]PORT with a port from 0 to 65535 (an IPv6 address in brackets: "
                         "[::1]:2525), not ")
                + lpszValue);
    } else if (option == "accept-timeout") {
        ScriptDirective directive = ParseScriptDirective(std::string(";!timeout ") + lpszValue, false);
        if (directive.kind != ScriptDirective::timeout) {
            Fail(CString("--accept-timeout wants a number of seconds, such as 10 or 0.5, not ") + lpszValue);
        } else {
            m_bAcceptTimeout = TRUE;
            m_nAcceptTimeoutMs = directive.milliseconds;
        }
    } else if (option == "cert") {
        m_strCertificate = lpszValue;
    } else if (option == "key") {
        m_strKey = lpszValue;
    } else if (option == "script") {
        m_strScript = lpszValue;
    } else if (option == "log") {
        m_strLog = lpszValue;
        m_bLogNamed = TRUE;
    } else if (option == "ca-file") {
        if (*lpszValue == '\0')
            Fail("--ca-file wants a file of certificates");
        m_strCaFile = lpszValue;
    } else if (option == "linger") {
        // The same reading of seconds as a script's timeout.
        ScriptDirective directive = ParseScriptDirective(std::string(";!timeout ") + lpszValue, false);
        if (directive.kind != ScriptDirective::timeout)
            Fail(CString("--linger wants a number of seconds, such as 1 or 0.5, not ") + lpszValue);
        else
            m_nLingerMs = directive.milliseconds;
    }
}

void CTarnlinkCommandLineInfo::Finish()
{
    if (m_nAction == actionBadArguments || m_nAction == actionHelp || m_nAction == actionVersion)
        return;
    if (!m_strPending.IsEmpty())
        Fail("--" + m_strPending + " wants a value");
    else if (m_bListen && !m_strHost.IsEmpty())
        Fail("--connect and --listen exclude each other");
    else if (m_bListen && (m_bInsecure || !m_strCaFile.IsEmpty()))
        Fail("--insecure, --insecure-tls and --ca-file are for --connect; with --listen, --tls speaks TLS as the "
             "server");
    else if (!m_bListen && (m_bAcceptTimeout || m_bSelfSigned || !m_strCertificate.IsEmpty() || !m_strKey.IsEmpty()))
        Fail("--accept-timeout, --cert, --key and --self-signed are for --listen");
    else if (m_bSelfSigned && (!m_strCertificate.IsEmpty() || !m_strKey.IsEmpty()))
        Fail("--self-signed and --cert or --key exclude each other");
    else if (!m_strKey.IsEmpty() && m_strCertificate.IsEmpty())
        Fail("--key wants --cert");
    else if (m_bListen && m_bTls && !m_bSelfSigned && m_strCertificate.IsEmpty())
        Fail("--listen --tls needs --cert FILE or --self-signed");
    else if (m_bScriptOptions && m_strHost.IsEmpty() && !m_bListen)
        Fail("a run without a window needs --connect HOST:PORT or --listen [ADDRESS:]PORT");
    else if (m_bScriptOptions && m_strScript.IsEmpty())
        Fail("a run without a window needs --script FILE");
    else if (m_bScriptOptions && m_nShellCommand == FileOpen)
        Fail("a run without a window opens no log file: " + m_strFileName);
    else if (m_bScriptOptions && CheckLogOption())
        m_nAction = actionRunScript;
}

BOOL CTarnlinkCommandLineInfo::CheckLogOption()
{
    if (!m_bLogNamed)
        return TRUE;
    if (m_strLog.IsEmpty()) {
        Fail("--log wants a file name; an empty one names no file");
        return FALSE;
    }
    // The same file by device and inode, whatever links or ".." lead to it:
    // the transcript would take the script's place.
    std::error_code error;
    if (std::filesystem::equivalent(m_strLog.GetString(), m_strScript.GetString(), error)) {
        Fail("--log " + m_strLog + " is the script itself, which the transcript would replace");
        return FALSE;
    }
    return TRUE;
}

void CTarnlinkCommandLineInfo::Fail(const CString& strError)
{
    m_nAction = actionBadArguments;
    m_strError = strError;
}
