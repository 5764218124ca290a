#include "shell/TarnlinkCommandLineInfo.h"

#include "engine/TlsStart.h"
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
        || option == "cert" || option == "key" || option == "key-passphrase-file" || option == "servername"
        || option == "tls-min";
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
           "                [--ca-file FILE] [--cert FILE [--key FILE] [--key-passphrase-file FILE]]\n"
           "                [--servername NAME] [--tls-min VERSION] [--log FILE] [--linger SECONDS]\n"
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
           "Options:\n"
           "  --connect HOST:PORT  the server: a name or an address, and the port\n"
           "                       (an IPv6 address in brackets: [::1]:25)\n"
           "  --script FILE        the script to send\n"
           "  --tls                speak TLS from the start; the server's certificate must be\n"
           "                       trusted (the system's trust store; SSL_CERT_FILE and\n"
           "                       SSL_CERT_DIR are honoured), as at a ;!starttls\n"
           "  --ca-file FILE       trust the certificates in FILE (PEM) as well as the\n"
           "                       system's, for --tls and ;!starttls\n"
           "  --insecure           take a certificate that does not verify, for --tls and\n"
           "                       ;!starttls alike; the log says so\n"
           "  --insecure-tls       the same as --tls --insecure\n"
           "  --cert FILE          show the server the client certificate in FILE (PEM, its\n"
           "                       chain after it) when it asks for one\n"
           "  --key FILE           the certificate's private key (PEM); without it the key\n"
           "                       is read from the --cert file\n"
           "  --key-passphrase-file FILE\n"
           "                       the passphrase of an encrypted key: the first line of FILE\n"
           "  --servername NAME    send NAME to the server (SNI) and check its certificate\n"
           "                       against NAME instead of the host: [::1]:25 as mail.example\n"
           "  --tls-min VERSION    the lowest TLS version offered: 1.2 (the default), 1.3, or\n"
           "                       1.0 or 1.1 for a legacy server (insecure: they also lower\n"
           "                       OpenSSL's security level; the log says so)\n"
           "  A run uses only these TLS options, never those that TLS Options... keeps in\n"
           "  the window for a server.\n"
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
           "  2  bad arguments, a script that cannot be read or has a wrong directive, a\n"
           "     --ca-file or --cert that cannot be read, or a key the passphrase given\n"
           "     does not unlock\n"
           "  3  the connection could not be made (TLS included)\n"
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
    } else if (option == "script") {
        m_strScript = lpszValue;
    } else if (option == "log") {
        m_strLog = lpszValue;
        m_bLogNamed = TRUE;
    } else if (option == "ca-file") {
        if (*lpszValue == '\0')
            Fail("--ca-file wants a file of certificates");
        m_strCaFile = lpszValue;
    } else if (option == "cert" || option == "key" || option == "key-passphrase-file") {
        if (*lpszValue == '\0')
            Fail("--" + option + " wants a file name; an empty one names no file");
        (option == "cert" ? m_strCertificate : option == "key" ? m_strKey : m_strPassphraseFile) = lpszValue;
    } else if (option == "servername") {
        const std::string name = lpszValue;
        if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos)
            Fail(CString("--servername wants one host name or address, such as mail.example, not \"") + lpszValue
                + "\"");
        m_strServerName = lpszValue;
    } else if (option == "tls-min") {
        if (!ParseTlsVersion(lpszValue, m_nTlsMin))
            Fail(CString("--tls-min wants 1.0, 1.1, 1.2 or 1.3, not \"") + lpszValue + "\"");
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
    else if ((!m_strKey.IsEmpty() || !m_strPassphraseFile.IsEmpty()) && m_strCertificate.IsEmpty())
        Fail(CString(m_strKey.IsEmpty() ? "--key-passphrase-file" : "--key")
            + " wants --cert, the certificate it goes with");
    else if (m_bScriptOptions && m_strHost.IsEmpty())
        Fail("a run without a window needs --connect HOST:PORT");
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
