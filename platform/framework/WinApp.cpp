/*
 * Carries the application object from main() to the process's exit code. The CWinApp constructor
 * registers the object in a global that the free functions read, so it must exist before
 * AfxWinMain runs. AfxWinMain then sets names and arguments, calls InitApplication, creates the Qt
 * application, calls InitInstance and Run, and deletes the Qt object last. Document commands work
 * through the templates handed to AddDocTemplate.
 */
#include "framework/WinApp.h"

#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "framework/FileDialog.h"
#include "framework/Resources.h"
#include "framework/Wnd.h"
#include "framework/private/qt/Application.h"
#include "framework/private/qt/Convert.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <filesystem>

namespace {

CWinApp* g_pApp = nullptr;
// Kept until the application ends; a QApplication must not outlive main().
QCoreApplication* g_application = nullptr;
// Owns the characters that m_pszExeName points to, so it must not change while that pointer is in
// use.
CString g_exeName;
// Whether the message loop runs. NOTE: asking the toolkit to quit while no
// loop runs would make every later nested loop (a modal dialog) return at once.
bool g_running = false;

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnOpenRecentFile)
ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        // Points into the object's own copy, so the caller's string need not outlive the
        // constructor.
        m_pszAppName = m_strAppName;
    }
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    for (CDocTemplate* pTemplate : m_templates)
        delete pTemplate;
    // Destroying an older object leaves a newer one registered.
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    g_running = true;
    int code = QCoreApplication::exec();
    // Cleared before ExitInstance(), so a quit request made from there is ignored.
    g_running = false;
    int exitCode = ExitInstance();
    // A nonzero loop code wins: 3 from the loop and 5 from ExitInstance() give 3, while 0 and 5
    // give 5.
    return code != 0 ? code : exitCode;
}

BOOL CWinApp::Enable3dControls()
{
    return TRUE;
}

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate)
{
    // The destructor deletes each entry, so a template must come from new and be added once. The
    // first one added serves OpenDocumentFile().
    m_templates.push_back(pTemplate);
}

CDocTemplate* CWinApp::GetFirstDocTemplate() const
{
    return m_templates.empty() ? nullptr : m_templates.front();
}

CDocument* CWinApp::OpenDocumentFile(LPCTSTR lpszFileName)
{
    CDocTemplate* pTemplate = GetFirstDocTemplate();
    return pTemplate ? pTemplate->OpenDocumentFile(lpszFileName) : nullptr;
}

void CWinApp::OnFileOpen()
{
    // The open dialog offers the templates' own filters, when their document
    // strings name one, and every file.
    CString filter;
    for (CDocTemplate* pTemplate : m_templates) {
        CString name;
        CString extension;
        if (pTemplate->GetDocString(name, CDocTemplate::filterName) && !name.IsEmpty()
            && pTemplate->GetDocString(extension, CDocTemplate::filterExt) && !extension.IsEmpty())
            filter += name + "|*" + extension + "|";
    }
    filter += "All Files (*.*)|*.*||";
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter, m_pMainWnd);
    if (dialog.DoModal() == IDOK)
        OpenDocumentFile(dialog.GetPathName());
}

BOOL CWinApp::SaveAllModified()
{
    for (CDocTemplate* pTemplate : m_templates) {
        CDocument* pDoc = pTemplate->GetActiveDocument();
        // The first refusal ends the round; documents asked before it may already have been saved.
        if (pDoc && !pDoc->SaveModified())
            return FALSE;
    }
    return TRUE;
}

void CWinApp::OnAppExit()
{
    // Exit takes the same path as closing the main window, whose close handling can still keep the
    // application running.
    if (m_pMainWnd)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

LPCTSTR AfxGetAppName()
{
    CWinApp* pApp = AfxGetApp();
    return pApp && pApp->m_pszAppName ? pApp->m_pszAppName : "";
}

namespace {

// The application's names and arguments, which need nothing of the toolkit.
void InitNames(CWinApp* pApp, int argc, char** argv)
{
    // The constructor's name comes first, then the title resource, then argv[0].
    if (!pApp->m_pszAppName) {
        if (LPCSTR title = AfxFindString(AFX_IDS_APP_TITLE))
            pApp->m_pszAppName = title;
        else if (argc > 0)
            pApp->m_pszAppName = argv[0];
    }
    if (argc > 0 && !pApp->m_pszExeName) {
        g_exeName = std::filesystem::path(argv[0]).stem().c_str();
        pApp->m_pszExeName = g_exeName;
    }
    // AfxWinMain() gets here twice, once directly and once through AfxWinInit(); clearing keeps
    // the arguments from being doubled.
    pApp->m_arguments.clear();
    for (int i = 1; i < argc; ++i)
        pApp->m_arguments.emplace_back(argv[i]);
}

} // namespace

void AfxWinInit(int& argc, char** argv)
{
    CWinApp* pApp = AfxGetApp();
    // An application object that already exists is used as it is, and g_application stays null.
    if (!QCoreApplication::instance()) {
        if (pApp && !pApp->m_bNeedsDisplay)
            g_application = afx::Application::createWithoutDisplay(argc, argv);
        else
            g_application = afx::Application::create(argc, argv);
    }
    if (!pApp)
        return;
    InitNames(pApp, argc, argv);
    QCoreApplication::setApplicationName(afx::toQString(pApp->m_pszAppName));
}

int AfxWinMain(int& argc, char** argv)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return 1;
    InitNames(pApp, argc, argv);
    if (!pApp->InitApplication())
        return pApp->m_nStartExitCode;
    AfxWinInit(argc, argv);
    int code;
    if (pApp->InitInstance()) {
        code = pApp->Run();
    } else {
        // Run() is skipped on this path, so ExitInstance() is called here for its cleanup and its
        // result is dropped.
        pApp->ExitInstance();
        code = pApp->m_nStartExitCode;
    }
    delete g_application;
    g_application = nullptr;
    return code;
}

BOOL AfxHasDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        // A variable that is set but empty counts as missing.
        if (!qEnvironmentVariableIsEmpty(name))
            return TRUE;
    }
    return FALSE;
}

BOOL AfxHasWindows()
{
    // A plain QCoreApplication, or none at all, makes the cast null and the answer FALSE.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void AfxHandlePendingMessages()
{
    // User input is held back, not discarded; Qt delivers it the next time events are processed
    // without this flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void AfxPostQuitMessage(int nExitCode)
{
    if (g_running)
        QCoreApplication::exit(nExitCode);
}
