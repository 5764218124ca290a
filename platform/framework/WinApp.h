#pragma once

// CWinApp: the application object. Exactly one exists; AfxWinMain starts the
// toolkit, calls InitInstance and runs the message loop until the main window
// is gone.

#include "framework/CmdTarget.h"
#include "framework/String.h"

#include <string>
#include <utility>
#include <vector>

class CDocTemplate;
class CDocument;
class CCommandLineInfo;
class CWnd;
class CRecentFileList;

class CWinApp : public CCmdTarget {
public:
    // A null name takes the application's name from AFX_IDS_APP_TITLE.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Called by AfxWinMain before the toolkit starts, with the names and
    // m_arguments filled in. An application that can do this start without
    // a display (it only prints, or works without a window) clears
    // m_bNeedsDisplay; returning FALSE ends the start here, with
    // m_nStartExitCode, before anything of the toolkit has run.
    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Runs the message loop; returns the exit code.
    virtual int Run();

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    LPCTSTR m_pszHelpFilePath = nullptr;
    CWnd* m_pMainWnd = nullptr;
    int m_nCmdShow = 1;
    // The process's exit code when InitInstance returns FALSE: a start that
    // fails, unless the application ended it on purpose.
    int m_nStartExitCode = 1;
    // Without a display the framework runs its event loop alone: no window
    // that shows can be made, and a message box writes its text on standard
    // error and takes the answer Escape would give.
    BOOL m_bNeedsDisplay = TRUE;
    std::vector<CString> m_arguments; // the command line after the program's name

    BOOL Enable3dControls();

    // Documents.
    void AddDocTemplate(CDocTemplate* pTemplate);
    virtual CDocument* OpenDocumentFile(LPCTSTR lpszFileName);
    void AddToRecentFileList(LPCTSTR lpszPathName);
    void LoadStdProfileSettings(UINT nMaxMRU = 4);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
    // Asks every document to save if modified; FALSE when the user cancels.
    BOOL SaveAllModified();
    void OnFileNew();
    void OnFileOpen();
    void OnAppExit();
    // The recent files in the File menu: nID is ID_FILE_MRU_FILE1 + index.
    void OnOpenRecentFile(UINT nID);
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);
    CRecentFileList* GetRecentFileList() const { return m_pRecentFileList; }
    CDocTemplate* GetFirstDocTemplate() const;

    // The application profile.
    CString GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault = nullptr);
    BOOL WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue);
    // Writes several entries of a section in one update of the profile, so
    // that no one reads some of them new and some old; a null value removes
    // its entry.
    BOOL WriteProfileStrings(LPCTSTR lpszSection, const std::vector<std::pair<LPCTSTR, LPCTSTR>>& entries);
    // The entries of a section, in the profile's order.
    std::vector<CString> GetProfileEntries(LPCTSTR lpszSection);
    UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
    BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);

    // Help.
    void WinHelp(DWORD dwData, UINT nCmd = 0x0001);

    DECLARE_MESSAGE_MAP()

protected:
    std::vector<CDocTemplate*> m_templates;
    CRecentFileList* m_pRecentFileList = nullptr;
    CString m_strAppName;
};

CWinApp* AfxGetApp();
LPCTSTR AfxGetAppName();

// Starts the toolkit and the framework for this process without running the
// application: what AfxWinMain does before InitInstance. Tests call it in
// their main function.
void AfxWinInit(int& argc, char** argv);

// The whole life of the application: InitApplication, AfxWinInit,
// InitInstance, the message loop, ExitInstance. Returns the process's exit
// code.
int AfxWinMain(int& argc, char** argv);

// Whether windows have somewhere to show: a display named in the
// environment, or a platform the user chose. Asks nothing of the toolkit.
BOOL AfxHasDisplay();

// Whether the framework was started with a display (see m_bNeedsDisplay).
BOOL AfxHasWindows();

// Ends the message loop at its next turn with the given code.
void AfxPostQuitMessage(int nExitCode);

// Handles at once what is waiting for the message loop (a closed dialog's
// end, the repaint it leaves, posted messages, timers due), except the
// user's input, and returns: for work that should find the window settled.
void AfxHandlePendingMessages();

// A file of the application's own beside its profile, in the same folder,
// named lpszName: for what is kept apart from the profile. Reading: TRUE with
// its bytes, or with none when there is no such file; FALSE when there is
// something there that is not such a file (a folder, a device, one too large
// or that cannot be read). Writing puts the whole file in place of the old
// one at once, readable and writable by its owner alone (mode 0600), and
// says why not.
BOOL AfxReadProfileFile(LPCTSTR lpszName, std::string& bytes);
BOOL AfxWriteProfileFile(LPCTSTR lpszName, const std::string& bytes, CString* pReason = nullptr);
// TRUE when the file is gone, or was never there.
BOOL AfxRemoveProfileFile(LPCTSTR lpszName);
