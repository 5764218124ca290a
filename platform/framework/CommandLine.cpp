#include "framework/CommandLine.h"

#include <cstring>

CCommandLineInfo::CCommandLineInfo() = default;

CCommandLineInfo::~CCommandLineInfo() = default;

void CCommandLineInfo::ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL)
{
    if (bFlag) {
        if (std::strcmp(lpszParam, "version") == 0)
            m_nShellCommand = AppVersion;
        return;
    }
    if (m_strFileName.IsEmpty() && m_nShellCommand == FileNew) {
        m_strFileName = lpszParam;
        m_nShellCommand = FileOpen;
    }
}
