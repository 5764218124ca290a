#include "shell/TarnlinkCommandLineInfo.h"

#include <cstring>

namespace {

// An option as the user wrote it, from the flag it became: "h" was "-h",
// "help" was "--help".
CString OptionText(LPCTSTR lpszFlag)
{
    return CString(std::strlen(lpszFlag) == 1 ? "-" : "--") + lpszFlag;
}

} // namespace

LPCTSTR TarnlinkUsage()
{
    return "Usage: tarnlink [LOGFILE]\n"
           "       tarnlink --help | --version\n"
           "\n"
           "TarnLink is a test client for line-oriented TCP services (SMTP, POP3, IMAP, HTTP,\n"
           "echo...). Without options it opens its window, with LOGFILE in the log pane when\n"
           "one is named.\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this text and exit\n"
           "  --version      print the version and exit\n";
}

void CTarnlinkCommandLineInfo::ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL bLast)
{
    if (m_nAction == actionBadArguments)
        return;
    if (!bFlag) {
        CCommandLineInfo::ParseParam(lpszParam, bFlag, bLast);
        return;
    }
    if (std::strcmp(lpszParam, "help") == 0 || std::strcmp(lpszParam, "h") == 0)
        m_nAction = actionHelp;
    else if (std::strcmp(lpszParam, "version") == 0) {
        if (m_nAction != actionHelp)
            m_nAction = actionVersion;
    } else
        Fail("unknown option " + OptionText(lpszParam));
}

void CTarnlinkCommandLineInfo::Fail(const CString& strError)
{
    m_nAction = actionBadArguments;
    m_strError = strError;
}
