/*
 * Reads the command line into the fields that decide between a window, a run without one, and a
 * printed text. The arguments come to ParseParam one at a time: an option that needs a value waits
 * in m_strPending until TakeValue gets it, from after an equals sign or from the next argument.
 * After the last argument Finish checks the options against each other, and only then sets
 * actionRunScript. Refusals go through Fail, and once it has set actionBadArguments later
 * arguments are ignored, even --help, which keeps the first message.
 */
#include "shell/TarnlinkCommandLineInfo.h"

#include "engine/ListenAddress.h"
#include "engine/TlsVersions.h"
#include "exchange/ScriptDirective.h"
#include "framework/WinApp.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

// An option as the user wrote it, from the flag it became: "h" was "-h",
// "help" was "--help".
CString OptionText(LPCTSTR lpszFlag)
{
    // The flag comes without its dashes, so its length picks them: "x" gives "-x" and "foo" gives
    // "--foo".
    return CString(std::strlen(lpszFlag) == 1 ? "-" : "--") + lpszFlag;
}

// The options that take a value.
bool TakesValue(const std::string& option)
{
    // Each name here needs a branch in TakeValue: without one its value would be taken and dropped
    // without a word. A name left out of this list is refused as an unknown option.
    return option == "connect" || option == "script" || option == "log" || option == "linger" || option == "ca-file"
        || option == "line-end" || option == "answers" || option == "listen" || option == "accept-timeout"
        || option == "cert" || option == "key" || option == "key-passphrase-file" || option == "servername"
        || option == "tls-min";
}

// A value of the user's in a message: quoted, its control bytes written as
// escapes so that the message stays on its line.
CString Quoted(const std::string& value)
{
    // Appended, not added up: GCC 12 warns falsely about "x" + string + "x".
    std::string quoted = "\"";
    quoted += WriteTextEscapes(value);
    quoted += '"';
    return CString(quoted.c_str());
}

} // namespace

// Splits HOST:PORT or [ADDRESS]:PORT. Host and port are written only when all checks have passed,
// and strError only on failure, so a failed call leaves an earlier host and port as they were.
BOOL SplitConnectArgument(const std::string& text, CString& strHost, CString& strPort, CString& strError)
{
    const CString option = "--connect " + Quoted(text);
    // Blanks before the host are the host's own, as the connect dialog
    // takes them; they do not make one.
    const std::size_t first = text.find_first_not_of(' ');
    std::string host;
    std::string port;
    // A bracket counts only as the first character that is not a space. For "[::1]:25" first is 0
    // and close is 4, so the host is the 3 characters from 1, "::1", and the port starts at 6,
    // "25". The npos test keeps an empty or all-blank text from being indexed.
    if (first != std::string::npos && text[first] == '[') {
        const std::size_t close = text.find(']', first);
        if (close == std::string::npos) {
            strError = option + ": the \"[\" before the address has no \"]\" after it";
            return FALSE;
        }
        if (close + 1 == text.size() || text[close + 1] != ':') {
            strError = option + " names no port after the address: write [ADDRESS]:PORT, as in [::1]:25";
            return FALSE;
        }
        host = text.substr(first + 1, close - first - 1);
        port = text.substr(close + 2);
        if (host.find_first_not_of(' ') == std::string::npos) {
            strError = option + " names no address inside the brackets";
            return FALSE;
        }
    } else {
        // The last colon is the one that splits, so an address written without brackets keeps its
        // own: "::1:25" gives the host "::1" and the port "25".
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            strError = option + " names no port: write HOST:PORT, as in 127.0.0.1:25";
            return FALSE;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find_first_not_of(' ') == std::string::npos) {
            strError = option + " names no host before the colon";
            return FALSE;
        }
        if (host.find_first_of("[]") != std::string::npos) {
            strError = option + ": brackets go around a whole IPv6 address, as in [::1]:25";
            return FALSE;
        }
    }
    if (port.empty()) {
        strError = option + " names no port after the colon";
        return FALSE;
    }
    // The order matters: at most five characters, all digits, are made sure of before std::stol,
    // which would throw on text that is no number or too large. Five digits can still be too high,
    // as 70000 is. Leading zeros pass, so "00025" is accepted and kept as written.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stol(port) < 1
        || std::stol(port) > 65535) {
        strError = option + ": the port must be a number from 1 to 65535, not " + Quoted(port);
        return FALSE;
    }
    strHost = host.c_str();
    strPort = port.c_str();
    return TRUE;
}

// Adds the program's name and the full stop, so the messages given to Fail start in lower case or
// with an option and end without a full stop.
CString TarnlinkUsageError(const CString& strError)
{
    return "tarnlink: " + strError + ".\nTry 'tarnlink --help' for more information.\n";
}

// One string literal joined from its pieces, so the pointer stays valid for the whole run and
// nobody frees it. Nothing ties the text to the parser: an option added in ParseParam or a rule
// changed in Finish has to be written here by hand.
LPCTSTR TarnlinkUsage()
{
    return "Usage: tarnlink [LOGFILE]\n"
           "       tarnlink --connect HOST:PORT --script FILE [--tls] [--insecure]\n"
           "                [--ca-file FILE] [--cert FILE [--key FILE] [--key-passphrase-file FILE]]\n"
           "                [--servername NAME] [--tls-min VERSION] [--log FILE] [--linger SECONDS]\n"
           "                [--line-end crlf|lf|cr|none] [--join-reads] [--answers FILE]\n"
           "       tarnlink --listen [ADDRESS:]PORT --script FILE [--tls]\n"
           "                [--cert FILE [--key FILE] | --self-signed] [--log FILE]\n"
           "                [--linger SECONDS] [--accept-timeout SECONDS]\n"
           "                [--line-end crlf|lf|cr|none] [--join-reads] [--answers FILE]\n"
           "       tarnlink --help | --version\n"
           "\n"
           "TarnLink is a test client for line-oriented TCP services (SMTP, POP3, IMAP, HTTP,\n"
           "echo...). Without options it opens its window, with LOGFILE in the log pane when\n"
           "one is named.\n"
           "\n"
           "With --connect and --script it runs the script without a window and needs no\n"
           "display: it connects, sends the script as Script > Open Script does (its ;!expect,\n"
           ";!fail, ;!wait, ;!timeout and ;!starttls lines pace it), keeps reading for a while\n"
           "after the last line, then closes. The transcript, the bytes the log pane would hold,\n"
           "goes to standard output as it grows.\n"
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
           "  --script FILE        the script to send; its lines end in CR or CR LF, or in LF\n"
           "                       in a file without any CR\n"
           "  --tls                speak TLS from the start; the server's certificate must be\n"
           "                       trusted (the system's trust store; SSL_CERT_FILE and\n"
           "                       SSL_CERT_DIR are honoured), as at a ;!starttls; with\n"
           "                       --listen, speak TLS as the server from the start\n"
           "  --ca-file FILE       trust the certificates in FILE (PEM) as well as the\n"
           "                       system's, for --tls and ;!starttls\n"
           "  --insecure           take a certificate that does not verify, for --tls and\n"
           "                       ;!starttls alike; the log says so\n"
           "  --insecure-tls       the same as --tls --insecure\n"
           "  --cert FILE          with --connect: the client certificate (PEM, its chain\n"
           "                       after it) shown to a server that asks for one; with\n"
           "                       --listen: the server's certificate, for --tls and\n"
           "                       ;!starttls\n"
           "  --key FILE           its private key (PEM); the certificate's file when not\n"
           "                       given\n"
           "  --key-passphrase-file FILE\n"
           "                       with --connect: the passphrase of an encrypted key, the\n"
           "                       first line of FILE\n"
           "  --servername NAME    send NAME to the server (SNI) and check its certificate\n"
           "                       against NAME instead of the host: [::1]:25 as mail.example\n"
           "  --tls-min VERSION    the lowest TLS version offered: 1.2 (the default), 1.3, or\n"
           "                       1.0 or 1.1 for a legacy server (insecure: they also lower\n"
           "                       OpenSSL's security level; the log says so)\n"
           "  A run with --connect uses only these TLS options, never those that TLS\n"
           "  Options... keeps in the window for a server.\n"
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
           "  --line-end END       what follows each line sent: crlf (the default), lf, cr\n"
           "                       or none\n"
           "  --join-reads         show the server's lines whole in the transcript, not cut\n"
           "                       where one read ended and the next began\n"
           "  --answers FILE       the lines for the script's ;!ask lines, one a line in\n"
           "                       order; FILE must be readable by its owner alone. An\n"
           "                       ;!ask without one takes TARNLINK_ASK_N from the\n"
           "                       environment (N counts the ;!ask lines from 1)\n"
           "  -h, --help           print this text and exit\n"
           "  --version            print the version and exit\n"
           "\n"
           "Exit status of a run without a window:\n"
           "  0  the script ran to its end\n"
           "  1  an expect timed out, a ;!fail text arrived, a line was not sent whole, TLS did\n"
           "     not start at a ;!starttls, the server closed the connection before the end,\n"
           "     the script's last bytes had no line end, or it had nothing to send; or\n"
           "     the transcript could not be written\n"
           "  2  bad arguments, a script that cannot be read or has a wrong directive, a\n"
           "     --ca-file or a --cert that cannot be read, a key the passphrase given does\n"
           "     not unlock, or an ;!ask with no answer\n"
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

// Handles one argument; bFlag says that it was written as an option, and lpszParam then comes
// without its dashes. A waiting option takes whatever comes, so that test is first; next a plain
// argument goes to the base class, and the rest are options.
void CTarnlinkCommandLineInfo::ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL bLast)
{
    // Counted for options, values and files alike, so that it stays the position of this argument
    // in m_arguments, where a value's original text is looked up.
    const std::size_t argument = m_nArgument++;
    if (m_nAction == actionBadArguments)
        return;
    if (!m_strPending.IsEmpty()) {
        // A value may itself begin with a dash (a file named "-x", a
        // negative number): it is taken as it was written.
        CWinApp* pApp = AfxGetApp();
        // For "--log -x" lpszParam holds "x", while m_arguments still has "-x". Without an
        // application object, or with a position past the end of its list, the stripped text has
        // to do.
        const BOOL bWritten = bFlag && pApp && argument < pApp->m_arguments.size();
        TakeValue(bWritten ? pApp->m_arguments[argument].GetString() : lpszParam);
    } else if (!bFlag) {
        CCommandLineInfo::ParseParam(lpszParam, bFlag, bLast);
    } else {
        std::string option = lpszParam;
        std::string value;
        // Only the first equals sign splits, so "--log=a=b" gives the option "log" and the value
        // "a=b".
        const std::size_t equals = option.find('=');
        if (equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        if (option == "help" || option == "h") {
            m_nAction = actionHelp;
        } else if (option == "version") {
            // --help wins over --version in either order: it overwrites the action above and is
            // not overwritten here. An unknown option after either still turns the command line
            // into an error, through Fail.
            if (m_nAction != actionHelp)
                m_nAction = actionVersion;
        } else if ((option == "tls" || option == "insecure" || option == "insecure-tls")
            && equals == std::string::npos) {
            // "tls" turns on only the first flag, "insecure" only the second and "insecure-tls"
            // both; the old values are kept, so repeats and order change nothing. The test above
            // for no equals sign sends "--tls=1" to the unknown options instead of dropping its
            // value.
            m_bTls = m_bTls || option != "insecure";
            m_bInsecure = m_bInsecure || option != "tls";
            // Marks that an option of a run without a window was given, even one with no effect
            // alone; Finish then demands the rest of such a run rather than let the window open.
            m_bScriptOptions = TRUE;
        } else if (option == "join-reads" && equals == std::string::npos) {
            m_bJoinReads = TRUE;
            m_bScriptOptions = TRUE;
        } else if (option == "self-signed" && equals == std::string::npos) {
            m_bSelfSigned = TRUE;
            m_bScriptOptions = TRUE;
        } else if (TakesValue(option)) {
            // With an equals sign the value is taken at once, even an empty one, as in "--log=";
            // otherwise the next call brings it, and Finish reports the option if none comes.
            m_strPending = option.c_str();
            m_bScriptOptions = TRUE;
            if (equals != std::string::npos)
                TakeValue(value.c_str());
        } else {
            Fail("unknown option " + OptionText(lpszParam));
        }
    }
    // Options may come in any order, so they can be judged together only now, after the last
    // argument has been stored.
    if (bLast)
        Finish();
}

// Stores the value of the option named in m_strPending; an option given twice keeps its later
// value. Some branches store a value they have just refused, which changes nothing because the
// error action ends the start.
void CTarnlinkCommandLineInfo::TakeValue(LPCTSTR lpszValue)
{
    const CString option = m_strPending;
    // Emptied before anything else: a name still here would make ParseParam hand the next argument
    // to this option too, and Finish say that its value is missing.
    m_strPending.Empty();
    if (option == "connect") {
        CString error;
        if (!SplitConnectArgument(lpszValue, m_strHost, m_strPort, error))
            Fail(error);
    } else if (option == "listen") {
        m_bListen = TRUE;
        if (!ParseListenTarget(lpszValue, m_strListenAddress, m_strListenPort))
            Fail("--listen " + Quoted(lpszValue)
                + ": write [ADDRESS:]PORT with a port from 0 to 65535, as in 2525, 0.0.0.0:2525 or [::1]:2525");
    } else if (option == "accept-timeout") {
        // The value is read as the script directive ;!timeout would read it: "0.5" becomes
        // ";!timeout 0.5" and comes back as 500 milliseconds. Text that is no such number comes
        // back as another kind, which is the error.
        ScriptDirective directive = ParseScriptDirective(std::string(";!timeout ") + lpszValue, false);
        if (directive.kind != ScriptDirective::timeout) {
            Fail("--accept-timeout wants a number of seconds from 0 up to a day (86400), such as 10 or 0.5, not "
                + Quoted(lpszValue));
        } else {
            m_bAcceptTimeout = TRUE;
            m_nAcceptTimeoutMs = directive.milliseconds;
        }
    } else if (option == "script") {
        m_strScript = lpszValue;
    } else if (option == "log") {
        m_strLog = lpszValue;
        // Tells an empty name, as in "--log=", from no --log at all; CheckLogOption refuses the
        // first and accepts the second.
        m_bLogNamed = TRUE;
    } else if (option == "answers") {
        if (*lpszValue == '\0')
            Fail("--answers wants a file of lines");
        m_strAnswers = lpszValue;
    } else if (option == "ca-file") {
        if (*lpszValue == '\0')
            Fail("--ca-file wants a file of certificates");
        m_strCaFile = lpszValue;
    } else if (option == "cert" || option == "key" || option == "key-passphrase-file") {
        // An empty value has to be refused here, as Finish takes an empty string to mean that the
        // option was not given.
        if (*lpszValue == '\0')
            Fail("--" + option + " wants a file name; an empty one names no file");
        (option == "cert" ? m_strCertificate : option == "key" ? m_strKey : m_strPassphraseFile) = lpszValue;
    } else if (option == "servername") {
        const std::string name = lpszValue;
        if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos)
            Fail("--servername wants one host name or address, such as mail.example, not " + Quoted(name));
        m_strServerName = lpszValue;
    } else if (option == "tls-min") {
        // Noted apart from m_nTlsMin, whose value alone cannot show that the user chose it; Finish
        // needs that to refuse the option with --listen.
        m_bTlsMinGiven = TRUE;
        if (!ParseTlsVersion(lpszValue, m_nTlsMin))
            Fail("--tls-min wants 1.0, 1.1, 1.2 or 1.3, not " + Quoted(lpszValue));
    } else if (option == "line-end") {
        if (std::optional<LineEnd> lineEnd = LineEndFromWord(lpszValue))
            m_nLineEnd = *lineEnd;
        else
            Fail(CString("--line-end wants crlf, lf, cr or none, not ") + lpszValue);
    } else if (option == "linger") {
        // The same reading of seconds as a script's timeout.
        ScriptDirective directive = ParseScriptDirective(std::string(";!timeout ") + lpszValue, false);
        if (directive.kind != ScriptDirective::timeout)
            Fail("--linger wants a number of seconds from 0 up to a day (86400), such as 1 or 0.5, not "
                + Quoted(lpszValue));
        else
            m_nLingerMs = directive.milliseconds;
    }
}

// Checks the options as a set. The chain reports one problem and stops, so its order decides which
// message the user sees: a missing value first, then options that exclude each other or belong to
// the other mode, then ones that need a partner, and last what a run cannot do without. When no
// option of such a run was given, none of the tests holds and m_nAction is left as it was, for the
// window.
void CTarnlinkCommandLineInfo::Finish()
{
    // Help and version need no valid set of options, so "--version --log" prints the version
    // though --log has no value.
    if (m_nAction == actionBadArguments || m_nAction == actionHelp || m_nAction == actionVersion)
        return;
    if (!m_strPending.IsEmpty())
        Fail("--" + m_strPending + " wants a value");
    else if (m_bListen && !m_strHost.IsEmpty())
        Fail("--connect and --listen exclude each other");
    else if (m_bListen && (m_bInsecure || !m_strCaFile.IsEmpty()))
        Fail("--insecure, --insecure-tls and --ca-file are for --connect; with --listen, --tls speaks TLS as the "
             "server");
    else if (m_bListen && (!m_strPassphraseFile.IsEmpty() || !m_strServerName.IsEmpty() || m_bTlsMinGiven))
        Fail("--key-passphrase-file, --servername and --tls-min are for --connect");
    else if (!m_bListen && (m_bAcceptTimeout || m_bSelfSigned))
        Fail("--accept-timeout and --self-signed are for --listen");
    else if (m_bSelfSigned && (!m_strCertificate.IsEmpty() || !m_strKey.IsEmpty()))
        Fail("--self-signed and --cert or --key exclude each other");
    else if ((!m_strKey.IsEmpty() || !m_strPassphraseFile.IsEmpty()) && m_strCertificate.IsEmpty())
        Fail(CString(m_strKey.IsEmpty() ? "--key-passphrase-file" : "--key")
            + " wants --cert, the certificate it goes with");
    else if (m_bListen && m_bTls && !m_bSelfSigned && m_strCertificate.IsEmpty())
        Fail("--listen --tls needs --cert FILE or --self-signed");
    else if (m_bScriptOptions && m_strHost.IsEmpty() && !m_bListen)
        Fail("a run without a window needs --connect HOST:PORT or --listen [ADDRESS:]PORT");
    else if (m_bScriptOptions && m_strScript.IsEmpty())
        Fail("a run without a window needs --script FILE");
    else if (m_bScriptOptions && m_nShellCommand == FileOpen)
        Fail("a run without a window opens no log file: " + Quoted(m_strFileName.GetString()));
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
    // The overload with an error code returns false instead of throwing, so a log file that does
    // not exist yet passes. A symbolic link to the script is followed and counts as the script.
    if (std::filesystem::equivalent(m_strLog.GetString(), m_strScript.GetString(), error)) {
        Fail("--log " + m_strLog + " is the script itself, which the transcript would replace");
        return FALSE;
    }
    return TRUE;
}

void CTarnlinkCommandLineInfo::Fail(const CString& strError)
{
    // This action is what makes ParseParam and Finish do nothing more, and
    // CTarnlinkApp::InitApplication print the message and end with status 2.
    m_nAction = actionBadArguments;
    m_strError = strError;
}
