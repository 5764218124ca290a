/*
 * Runs the application inside the test process, drives it with messages and keys, and reads its
 * panes back as text. SetUp must run before Start, and Start before any helper that uses the
 * frame, log or input. Answers to modal windows are queued ahead of the command that opens them,
 * in the order the windows come up. TearDown fails the test when answers are left over or a window
 * came that nobody expected.
 */
#include "support/app/TarnlinkFixture.h"

#include "framework/CmdTarget.h"
#include "framework/Menu.h"
#include "resources/Resource.h"

#include <cstdlib>
#include <fstream>
#include <random>

void TarnlinkFixture::SetUp()
{
    // Seeded once per process; each test then draws the next number for a directory of its own.
    static std::mt19937_64 random { std::random_device {}() };
    profileDir = std::filesystem::temp_directory_path() / ("tarnlink-test-" + std::to_string(random()));
    std::filesystem::create_directories(profileDir);
    // Set before Start creates the application, so that configuration looked up through this
    // variable lands in the test's directory.
    setenv("XDG_CONFIG_HOME", profileDir.c_str(), 1);
    AfxResetModalDriver();
    AfxEndUnexpectedModals(TRUE);
}

void TarnlinkFixture::TearDown()
{
    AfxTestCloseMenus();
    // The handle tells whether the test has already closed the window; the frame pointer is not
    // cleared when that happens.
    if (IsWindow(frameHandle))
        frame->DestroyWindow();
    AfxPumpPending();
    app.reset();
    AfxPumpPending();
    EXPECT_EQ(AfxModalCallbacksLeft(), 0) << "a modal window the test expected never came";
    EXPECT_EQ(AfxUnhandledModalCount(), 0) << "unexpected: " << AfxLastUnhandledModal().GetString();
    AfxResetModalDriver();
    // With an error code, a failed removal does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(profileDir, ignored);
}

void TarnlinkFixture::Start(const std::vector<std::string>& arguments)
{
    app = std::make_unique<CTarnlinkApp>();
    std::vector<std::string> words { "tarnlink" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, so they are taken only once that vector has
    // stopped growing. Two arguments give an argc of 3, the program's name being the first.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    int argc = static_cast<int>(argv.size());
    AfxWinInit(argc, argv.data());
    ASSERT_TRUE(app->InitApplication());
    ASSERT_TRUE(app->InitInstance());
    frame = static_cast<CMainFrame*>(AfxGetMainWnd());
    ASSERT_NE(frame, nullptr);
    frameHandle = frame->m_hWnd;
    log = frame->GetLogPane();
    input = static_cast<CSendView*>(frame->m_wndSplitter.GetPane(1, 0));
    // The window system makes the new window the active one in its own time.
    ASSERT_TRUE(AfxPumpUntil([&] { return frame->IsWindowVisible() && CWnd::GetActiveWindow() == frame; }));
}

std::string TarnlinkFixture::LogText() const
{
    CString text;
    log->GetWindowText(text);
    return text.str();
}

std::string TarnlinkFixture::InputText() const
{
    CString text;
    input->GetWindowText(text);
    return text.str();
}

CString TarnlinkFixture::ConnectionPane() const
{
    return static_cast<CStatusBar*>(frame->GetMessageBar())->GetPaneText(1);
}

int TarnlinkFixture::PopupIndex(LPCTSTR text) const
{
    CMenu* menu = frame->GetMenu();
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
        if (menu->GetMenuString(static_cast<int>(i)) == text)
            return static_cast<int>(i);
    }
    // A miss fails the test but does not stop it: the caller goes on with index 0.
    ADD_FAILURE() << "no popup " << text;
    return 0;
}

CString TarnlinkFixture::MessagePane() const
{
    return static_cast<CStatusBar*>(frame->GetMessageBar())->GetPaneText(0);
}

void TarnlinkFixture::Command(UINT nID)
{
    frame->SendMessage(WM_COMMAND, nID);
}

void TarnlinkFixture::MenuCommand(UINT nID)
{
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    Command(nID);
}

bool TarnlinkFixture::Enabled(UINT nID)
{
    CTestCmdUI state;
    state.m_nID = nID;
    // TRUE disables a command that has no handler, so such a command reads as not enabled.
    state.DoUpdate(frame, TRUE);
    return state.m_bEnabled;
}

// Each queued answer serves one box: with a count of 2 and a single box, one callback is left and
// TearDown reports it.
void TarnlinkFixture::AnswerBoxes(int count)
{
    for (int i = 0; i < count; ++i) {
        AfxOnNextModal([this](CModalDriver& box) {
            boxes.push_back(box.GetText().str());
            box.PressButton(IDOK);
        });
    }
}

void TarnlinkFixture::AnswerSaveLog(int nButton, bool dontAskAgain)
{
    // Captures by value, because the callback runs after this function has returned.
    AfxOnNextModal([=, this](CModalDriver& box) {
        boxes.push_back(box.GetText().str());
        box.CheckDlgButton(IDC_SAVE_LOG_DONT_ASK, dontAskAgain);
        EXPECT_TRUE(box.PressButton(nButton));
    });
}

void TarnlinkFixture::MakeConnection(
    const std::string& host, const std::string& port, bool clearWindow, int expectedBoxes)
{
    AfxOnNextModal([=](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, host.c_str());
        dialog.SetDlgItemText(IDC_PORT, port.c_str());
        dialog.CheckDlgButton(IDC_CLEAR_WINDOW, clearWindow);
        dialog.PressButton(IDOK);
    });
    AnswerBoxes(expectedBoxes);
    MenuCommand(ID_CONNECTION_MAKE);
}

std::string TarnlinkFixture::MadeLines(unsigned short port, const std::string& address) const
{
    // The code is the socket's current handle, so call this while the connection exists. Handle 9
    // and port 4000 give "(code 9)" and "port 4000".
    return "TarnLink Status>Connection made OK (code " + std::to_string(frame->m_pSocket->m_hSocket)
        + ")\r\nTarnLink Status>Connected to " + address + " port " + std::to_string(port) + "\r\n";
}

TarnlinkFixture::Offered TarnlinkFixture::MakeConnectionNamingNothing(const std::string& host, const std::string& port)
{
    Offered offered;
    AfxOnNextModal([=](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, host.c_str());
        dialog.SetDlgItemText(IDC_PORT, port.c_str());
        dialog.PressButton(IDOK);
    });
    AnswerBoxes(1);
    // The dialog is expected a second time after the box; what it then offers is recorded before
    // it is cancelled. Capturing offered by reference works because the callback runs during
    // MenuCommand below.
    AfxOnNextModal([&](CModalDriver& dialog) {
        offered = { dialog.GetDlgItemText(IDC_HOST).str(), dialog.GetDlgItemText(IDC_PORT).str(), dialog.GetFocusID() };
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    return offered;
}

void TarnlinkFixture::TypeLine(const std::string& text)
{
    input->SetFocus();
    AfxTestType(text.c_str(), input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
}

std::string TarnlinkFixture::WriteFile(const std::string& name, const std::string& bytes)
{
    std::filesystem::path path = profileDir / name;
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

void TarnlinkFixture::OpenScript(const std::string& path, int expectedBoxes)
{
    AfxOnNextModal([=](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AnswerBoxes(expectedBoxes);
    MenuCommand(ID_SCRIPT_OPEN);
}
