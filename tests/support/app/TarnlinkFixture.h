#pragma once

// The whole application in the test's process: the application object, its
// document template, the main frame with both panes, started as the program
// starts, against a profile of the test's own. Modal windows are answered
// through the modal driver; one that no test expected is ended and counted.

#include "engine/SocketWnd.h"
#include "framework/StatusBar.h"
#include "shell/MainFrame.h"
#include "shell/SendView.h"
#include "shell/TarnlinkApp.h"
#include "shell/TarnlinkDoc.h"
#include "shell/TarnlinkView.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TarnlinkFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application with these command-line arguments.
    void Start(const std::vector<std::string>& arguments = {});

    // The log pane's whole text, byte for byte.
    std::string LogText() const;
    std::string InputText() const;
    CString ConnectionPane() const;
    CString MessagePane() const;
    // The place of the menu bar's popup titled text, such as "&Script".
    int PopupIndex(LPCTSTR text) const;

    // Carries out a command as an accelerator would, on the active view.
    void Command(UINT nID);
    // Chooses a command from the menu: the press on the menu bar comes first.
    void MenuCommand(UINT nID);
    // Whether the route enables the command now.
    bool Enabled(UINT nID);

    // Make Connection with the dialog answered: host and port put in place
    // of what it offered, "Clear window" set if asked. Each of the message
    // boxes expected to follow is answered with OK, its text kept in boxes.
    void MakeConnection(
        const std::string& host, const std::string& port, bool clearWindow = false, int expectedBoxes = 0);
    void MakeConnection(unsigned short port) { MakeConnection("127.0.0.1", std::to_string(port)); }
    // Make Connection with a host or port that names nothing: the dialog
    // answered with them, the box that says so answered with OK (its text
    // kept in boxes), and the dialog that comes back cancelled once what it
    // offers is kept.
    struct Offered {
        std::string host, port;
        int focusID = 0;
    };
    Offered MakeConnectionNamingNothing(const std::string& host, const std::string& port);
    bool Connected() const { return frame && frame->m_pSocket && frame->m_pSocket->m_hSocket != -1; }
    // The status lines of the connection just made to the address and port:
    // "Connection made OK (code N)" and "Connected to ADDRESS port PORT".
    std::string MadeLines(unsigned short port, const std::string& address = "127.0.0.1") const;

    // Types text into the input pane and presses Enter.
    void TypeLine(const std::string& text);
    // Writes a file of the test's own and returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    // Open Script with the file dialog answered with path.
    void OpenScript(const std::string& path, int expectedBoxes = 0);
    // Answers the next count message boxes with OK, keeping their texts.
    void AnswerBoxes(int count);
    // Answers the next "Save the log before closing it?" with its button:
    // IDYES (Save), IDNO (Don't Save) or IDCANCEL; "Don't ask again" ticked
    // if asked. The box's text is kept in boxes.
    void AnswerSaveLog(int nButton, bool dontAskAgain = false);

    std::filesystem::path profileDir;
    std::unique_ptr<CTarnlinkApp> app;
    CMainFrame* frame = nullptr;
    HWND frameHandle = nullptr;
    CTarnlinkView* log = nullptr;
    CSendView* input = nullptr;
    // The texts of the message boxes answered, in order.
    std::vector<std::string> boxes;
};
