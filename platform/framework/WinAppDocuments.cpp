// The document side of the application object: the recent-file list, the
// command line and the New command.

#include "framework/WinApp.h"

#include "framework/CommandLine.h"
#include "framework/DocTemplate.h"
#include "framework/StandardIds.h"
#include "framework/private/RecentFileList.h"

#include <filesystem>
#include <memory>

namespace {

// The one application's recent-file list.
std::unique_ptr<CRecentFileList> g_recentFiles;

} // namespace

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU)
{
    g_recentFiles.reset();
    m_pRecentFileList = nullptr;
    if (nMaxMRU == 0)
        return;
    g_recentFiles = std::make_unique<CRecentFileList>(static_cast<int>(nMaxMRU));
    g_recentFiles->ReadList();
    m_pRecentFileList = g_recentFiles.get();
}

void CWinApp::AddToRecentFileList(LPCTSTR lpszPathName)
{
    if (!m_pRecentFileList)
        return;
    m_pRecentFileList->Add(lpszPathName);
    m_pRecentFileList->WriteList();
}

void CWinApp::OnOpenRecentFile(UINT nID)
{
    int index = static_cast<int>(nID - ID_FILE_MRU_FILE1);
    if (!m_pRecentFileList || index >= m_pRecentFileList->GetSize())
        return;
    // A copy: opening the file reorders the list.
    CString path = (*m_pRecentFileList)[index];
    if (!OpenDocumentFile(path) && !std::filesystem::exists(path.GetString())) {
        // The failure has been reported; a file that is gone leaves the list.
        m_pRecentFileList->Remove(index);
        m_pRecentFileList->WriteList();
    }
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pRecentFileList && m_pRecentFileList->GetSize() > 0);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo)
{
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        const CString& argument = m_arguments[i];
        bool flag = argument.GetLength() > 1 && argument[0] == '-';
        int skip = 0;
        while (flag && skip < argument.GetLength() && argument[skip] == '-')
            ++skip;
        rCmdInfo.ParseParam(flag ? argument.Mid(skip) : argument, flag, i + 1 == m_arguments.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo)
{
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        // The application's own New handler, when its map has one.
        if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr))
            OnFileNew();
        return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
        // A file that cannot be opened has been reported already.
        return OpenDocumentFile(rCmdInfo.m_strFileName) != nullptr;
    case CCommandLineInfo::FileNothing:
        return TRUE;
    }
    return FALSE;
}

void CWinApp::OnFileNew()
{
    if (CDocTemplate* pTemplate = GetFirstDocTemplate())
        pTemplate->OpenDocumentFile(nullptr);
}
