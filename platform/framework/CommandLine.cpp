/*
 * Takes the first parameter as the file to open; flags and later parameters change nothing.
 */
#include "framework/CommandLine.h"

CCommandLineInfo::CCommandLineInfo() = default;

CCommandLineInfo::~CCommandLineInfo() = default;

void CCommandLineInfo::ParseParam(LPCTSTR lpszParam, BOOL bFlag, BOOL)
{
    if (bFlag)
        return;
    if (m_strFileName.IsEmpty() && m_nShellCommand == FileNew) {
        m_strFileName = lpszParam;
        m_nShellCommand = FileOpen;
    }
}
