// Dialogs built from templates: focus and tab order, the default button,
// cancelling, data exchange and its length checks, control notifications,
// placement and the static controls.

#include "ModalTestSupport.h"

#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/FrameWnd.h"
#include "framework/private/qt/Peer.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>

#include <string>
#include <vector>

namespace {

using namespace test;

// Lies above WM_USER, in the range Windows leaves to an application's own window classes, so no
// system message shares its number. The first test posts it and OnNote counts it.
constexpr UINT WM_NOTE = WM_USER + 4;

// The dialog most of the tests open. The three exchanged members carry values in before DoModal
// and out after OK; the other fields record what the handlers received, so a test can check them
// while the dialog is still open or after it has closed.
class ConnectDlg : public CDialog {
public:
    ConnectDlg()
        : CDialog(IDD_CONNECT)
    {
    }

    CString m_strHost;
    BOOL m_bClearWindow = FALSE;
    CString m_strPort;
    // Raw OnCommand arguments in order of arrival. A control without an entry in the message map,
    // such as IDC_CLEAR, leaves its trace here too.
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    int helpClicks = 0;
    int notes = 0;

    void DoDataExchange(CDataExchange* pDX) override
    {
        // Each DDV_MaxChars names no control, so it must directly follow the DDX_Text of the box
        // it limits. Moved elsewhere, the limit and the focus after a failed check would go to the
        // wrong box.
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, IDC_HOST, m_strHost);
        DDV_MaxChars(pDX, m_strHost, 256);
        DDX_Check(pDX, IDC_CLEAR, m_bClearWindow);
        DDX_Text(pDX, IDC_PORT, m_strPort);
        DDV_MaxChars(pDX, m_strPort, 5);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // Recorded first, then passed on: the base class dispatches through the message map, and
        // without that call neither OnHelpButton nor the closing by OK and Cancel would run.
        commands.emplace_back(wParam, lParam);
        return CDialog::OnCommand(wParam, lParam);
    }
    void OnHelpButton() { ++helpClicks; }
    LRESULT OnNote(WPARAM, LPARAM)
    {
        ++notes;
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ConnectDlg, CDialog)
ON_BN_CLICKED(IDC_HELP_BUTTON, OnHelpButton)
ON_MESSAGE(WM_NOTE, OnNote)
END_MESSAGE_MAP()

QWidget* widgetOf(CWnd* pWnd)
{
    // Null for a null window and for one that has no native peer, so the tests call it while the
    // dialog is open.
    return pWnd && pWnd->GetNativePeer() ? pWnd->GetNativePeer()->widget() : nullptr;
}

using DialogTest = ModalTest;

TEST_F(DialogTest, OpensWithTheMembersFocusOnTheFirstTabStopAndTabsInTemplateOrder)
{
    ConnectDlg dlg;
    dlg.m_strHost = "  leading.example";
    dlg.m_bClearWindow = TRUE;
    dlg.m_strPort = "23";
    // The callback has to be registered before DoModal, which does not return until the dialog
    // closes. The callback therefore drives the dialog and must also close it.
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_EQ(modal.GetDialog(), &dlg);
        EXPECT_EQ(modal.GetCaption(), "Make Host Connection");
        EXPECT_EQ(modal.GetText(), "Host:\nPort:");
        EXPECT_EQ(modal.GetDlgItemText(IDC_HOST), "  leading.example");
        EXPECT_EQ(modal.GetDlgItemText(IDC_PORT), "23");
        EXPECT_TRUE(modal.IsDlgButtonChecked(IDC_CLEAR));
        EXPECT_EQ(modal.GetFocusID(), IDC_HOST);

        // Six tabs visit five other stops and come back to the host box, which shows that the
        // order wraps. Shift+Tab from there wraps the other way, to the Help button.
        std::vector<int> order;
        for (int i = 0; i < 6; ++i) {
            modal.Key(VK_TAB);
            order.push_back(modal.GetFocusID());
        }
        EXPECT_EQ(order, (std::vector<int> { IDOK, IDCANCEL, IDC_CLEAR, IDC_PORT, IDC_HELP_BUTTON, IDC_HOST }));
        modal.Key(VK_TAB, AFX_TEST_SHIFT);
        EXPECT_EQ(modal.GetFocusID(), IDC_HELP_BUTTON);

        // Messages posted meanwhile reach their window inside the dialog's loop.
        dlg.PostMessage(WM_NOTE);
        // PostMessage only queues the note, so the loop has to run before the count can change.
        EXPECT_TRUE(modal.PumpUntil([&] { return dlg.notes == 1; }));
        modal.PressButton(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The window is gone once DoModal returns, while the C++ object and its members live on to be
    // checked.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonUnlessAPushButtonHasTheFocus)
{
    struct Case {
        int nFocus;
        int nExpected;
    };
    // A check box is no push button, so Enter on IDC_CLEAR still means OK. Only the Cancel row
    // ends in IDCANCEL, and there the typed text never reaches m_strHost.
    const Case cases[] = { { IDC_HOST, IDOK }, { IDC_CLEAR, IDOK }, { IDC_PORT, IDOK }, { IDCANCEL, IDCANCEL } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFocus);
        ConnectDlg dlg;
        AfxOnNextModal([&](CModalDriver& modal) {
            // Typed before the focus is moved, so the text goes into the host box, which has the
            // focus at the start.
            modal.Type("typed");
            modal.GetDlgItem(c.nFocus)->SetFocus();
            modal.PressEnter();
        });
        EXPECT_EQ(dlg.DoModal(), c.nExpected);
        EXPECT_EQ(dlg.m_strHost, c.nExpected == IDOK ? "typed" : "");
    }

    // Enter on the Help button presses Help; the dialog stays open.
    ConnectDlg dlg;
    AfxOnNextModal([&](CModalDriver& modal) {
        modal.GetDlgItem(IDC_HELP_BUTTON)->SetFocus();
        modal.PressEnter();
        EXPECT_TRUE(modal.IsOpen());
        EXPECT_EQ(dlg.helpClicks, 1);
        modal.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, EscapeAndTheCloseBoxCancelAndLeaveTheMembersAsTheyWere)
{
    for (bool bCloseBox : { false, true }) {
        SCOPED_TRACE(bCloseBox ? "close box" : "escape");
        ConnectDlg dlg;
        dlg.m_strHost = "kept";
        dlg.m_strPort = "7";
        AfxOnNextModal([&](CModalDriver& modal) {
            modal.Type("changed");
            // Changes the check box as well as the text, so that all that differs from the members
            // is thrown away: m_bClearWindow is still FALSE after the cancel.
            modal.PressButton("Clear window");
            EXPECT_TRUE(modal.IsDlgButtonChecked(IDC_CLEAR));
            if (bCloseBox)
                modal.PressCloseBox();
            else
                modal.PressEscape();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_strHost, "kept");
        EXPECT_EQ(dlg.m_strPort, "7");
        EXPECT_FALSE(dlg.m_bClearWindow);
    }
}

TEST_F(DialogTest, ButtonsNotifyTheDialogWithTheirIdAndHandle)
{
    ConnectDlg dlg;
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_TRUE(modal.PressButton(IDC_HELP_BUTTON));
        EXPECT_TRUE(modal.PressButton(IDC_CLEAR));
        EXPECT_TRUE(modal.IsOpen());
        // Two presses must give exactly two commands; the assertion stops the callback before the
        // indexing below if there are fewer. In each, the low word of wParam is the control's ID,
        // the high word the notification code, and lParam the button's handle.
        ASSERT_EQ(dlg.commands.size(), 2u);
        EXPECT_EQ(dlg.commands[0].first, MAKEWPARAM(IDC_HELP_BUTTON, BN_CLICKED));
        EXPECT_EQ(dlg.commands[0].second, reinterpret_cast<LPARAM>(dlg.GetDlgItem(IDC_HELP_BUTTON)->m_hWnd));
        EXPECT_EQ(dlg.commands[1].first, MAKEWPARAM(IDC_CLEAR, BN_CLICKED));
        // No control has this ID, so the press reports failure.
        EXPECT_FALSE(modal.PressButton(4711));
        modal.PressButton(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.helpClicks, 1);
    EXPECT_TRUE(dlg.m_bClearWindow);
}

TEST_F(DialogTest, ALengthLimitTakesWhatFitsOfTypingAndPastingAndBeeps)
{
    ConnectDlg dlg;
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_EQ(modal.GetDlgItem(IDC_PORT)->SendMessage(EM_GETLIMITTEXT), 5);
        EXPECT_EQ(modal.GetDlgItem(IDC_HOST)->SendMessage(EM_GETLIMITTEXT), 256);

        modal.GetDlgItem(IDC_PORT)->SetFocus();
        // Beeps are compared with a count taken just before. Of seven typed digits five fit, and
        // the sixth and seventh beep once each. The two backspaces then leave "123" with the caret
        // at its end.
        int beeps = AfxTestBeepCount();
        modal.Type("1234567");
        EXPECT_EQ(modal.GetDlgItemText(IDC_PORT), "12345");
        EXPECT_EQ(AfxTestBeepCount(), beeps + 2);
        modal.Key(VK_BACK);
        modal.Key(VK_BACK);

        // A paste puts in as much as fits, where the caret is, counted in
        // bytes and never half a character; one that does not fit at all
        // leaves the text as it was. Each beeps.
        struct Paste {
            QString clipboard;
            int caret;
            const char* text;
        };
        // With "123" in the box two bytes are free, so "6789" is cut to "67". The box is then full
        // and "x" changes nothing. A paste beeps once, however many characters are lost.
        const Paste pastes[] = {
            { QStringLiteral("6789"), 3, "12367" },
            { QStringLiteral("x"), 5, "12367" },
        };
        for (const Paste& paste : pastes) {
            beeps = AfxTestBeepCount();
            QApplication::clipboard()->setText(paste.clipboard);
            modal.Key('V', AFX_TEST_CONTROL);
            EXPECT_EQ(modal.GetDlgItemText(IDC_PORT), paste.text) << paste.clipboard.toStdString();
            EXPECT_EQ(AfxTestBeepCount(), beeps + 1) << paste.clipboard.toStdString();
        }
        // Selects "236" of "12367". The paste replaces it, so only "1" and "7" count against the
        // limit of five. The expected text is split into two literals because a 7 right after the
        // hex escape would be read as part of it.
        modal.GetDlgItem(IDC_PORT)->SendMessage(EM_SETSEL, 1, 4);
        QApplication::clipboard()->setText(QStringLiteral("\u00e9\u00e9\u00e9"));
        modal.Key('V', AFX_TEST_CONTROL);
        // Three bytes of room take one two-byte character.
        EXPECT_EQ(modal.GetDlgItemText(IDC_PORT),
            "1\xc3\xa9"
            "7");

        beeps = AfxTestBeepCount();
        QApplication::clipboard()->setText(QString(300, u'h'));
        modal.GetDlgItem(IDC_HOST)->SetFocus();
        modal.Key('V', AFX_TEST_CONTROL);
        EXPECT_EQ(modal.GetDlgItemText(IDC_HOST), CString(std::string(256, 'h').c_str()));
        EXPECT_EQ(AfxTestBeepCount(), beeps + 1);
        modal.PressButton(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strHost.GetLength(), 256);
}

TEST_F(DialogTest, ALongerTextFromAMemberFailsOnOkAndTheFocusReturnsToItsBox)
{
    ConnectDlg dlg;
    dlg.m_strHost = "host";
    dlg.m_strPort = "123456";
    // Two callbacks are queued for two modal windows: the first gets the dialog, the second the
    // message box. The box opens while the first callback is inside PressButton(IDOK), so its
    // driver must already be registered by then.
    AfxOnNextModal([&](CModalDriver& modal) {
        // Set by the program, the text is not cut to the limit.
        EXPECT_EQ(modal.GetDlgItemText(IDC_PORT), "123456");
        EXPECT_TRUE(modal.PressButton(IDOK));
        EXPECT_TRUE(modal.IsOpen());
        EXPECT_EQ(modal.GetFocusID(), IDC_PORT);
        // The whole text is selected: typing replaces it.
        modal.Type("99");
        EXPECT_EQ(modal.GetDlgItemText(IDC_PORT), "99");
        modal.PressButton(IDOK);
    });
    AfxOnNextModal([&](CModalDriver& box) {
        EXPECT_TRUE(box.IsMessageBox());
        EXPECT_EQ(box.GetText(), "Enter no more than 5 characters.");
        // It belongs to the dialog, which it blocks meanwhile.
        EXPECT_EQ(QApplication::activeModalWidget()->parentWidget(), widgetOf(&dlg));
        box.PressButton(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strHost, "host");
    EXPECT_EQ(dlg.m_strPort, "99");
}

TEST_F(DialogTest, ArrowsMoveTheFocusAmongTheButtonsOfAGroup)
{
    ConnectDlg dlg;
    AfxOnNextModal([&](CModalDriver& modal) {
        // The first group holds the host box, OK and Cancel; the host box
        // keeps the arrows for its own caret.
        std::vector<int> order;
        // From OK, Right goes to Cancel and Down wraps to the host box, where Left and Up stay.
        // From Cancel, Right wraps to the host box at once and the other three keys stay there.
        for (int start : { IDOK, IDCANCEL }) {
            modal.GetDlgItem(start)->SetFocus();
            for (UINT key : { VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP }) {
                modal.Key(key);
                order.push_back(modal.GetFocusID());
            }
        }
        EXPECT_EQ(order,
            (std::vector<int> { IDCANCEL, IDC_HOST, IDC_HOST, IDC_HOST, IDC_HOST, IDC_HOST, IDC_HOST, IDC_HOST }));
        // The host box swallowed the backward keys above, so moving back is checked separately
        // from Cancel.
        modal.GetDlgItem(IDCANCEL)->SetFocus();
        modal.Key(VK_UP);
        EXPECT_EQ(modal.GetFocusID(), IDOK);
        modal.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, ATemplateAtTheOriginIsCentredOnTheMainWindowAndSizedInDialogUnits)
{
    // On the heap and without a delete: by MFC's convention a frame window deletes itself when it
    // is destroyed.
    auto* pFrame = new CFrameWnd;
    ASSERT_TRUE(pFrame->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(100, 80, 900, 680)));
    pFrame->ShowWindow(SW_SHOW);
    app->m_pMainWnd = pFrame;

    ConnectDlg dlg;
    AfxOnNextModal([&](CModalDriver& modal) {
        CRect frame;
        CRect dialog;
        pFrame->GetWindowRect(&frame);
        dlg.GetWindowRect(&dialog);
        EXPECT_NEAR((dialog.left + dialog.right) / 2, (frame.left + frame.right) / 2, 2);
        EXPECT_NEAR((dialog.top + dialog.bottom) / 2, (frame.top + frame.bottom) / 2, 16);
        EXPECT_EQ(widgetOf(&dlg)->parentWidget(), widgetOf(pFrame));

        // A dialog unit is a quarter of the font's average letter width
        // across and an eighth of its height down.
        QFont font = QApplication::font();
        font.setPointSize(8);
        QFontMetrics metrics(font);
        // Integer arithmetic that rounds the average of 52 letters to the nearest pixel. A total
        // advance of 338 gives 13, plus 1 is 14, halved is 7 (6.5 rounded up), and a quarter of
        // that is 1.75 pixels a unit.
        const double unitX
            = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26
                  + 1)
            / 2 / 4.0;
        const double unitY = metrics.height() / 8.0;
        CRect client;
        dlg.GetClientRect(&client);
        EXPECT_NEAR(client.Width(), 197 * unitX, 1);
        EXPECT_NEAR(client.Height(), 93 * unitY, 1);
        CRect help;
        modal.GetDlgItem(IDC_HELP_BUTTON)->GetWindowRect(&help);
        // GetWindowRect gives screen coordinates, so the dialog's own origin is subtracted to get
        // the offset the template states.
        EXPECT_NEAR(help.left - widgetOf(&dlg)->mapToGlobal(QPoint(0, 0)).x(), 135 * unitX, 1);
        EXPECT_NEAR(help.Width(), 50 * unitX, 1);
        EXPECT_NEAR(help.Height(), 14 * unitY, 1);
        modal.PressEscape();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Cleared before the frame is destroyed, so the application never holds a pointer to a dead
    // window.
    app->m_pMainWnd = nullptr;
    pFrame->DestroyWindow();
}

TEST_F(DialogTest, StaticsShowIconsTextAndMnemonicsAsTheirStylesSay)
{
    CDialog about(IDD_ABOUT);
    AfxOnNextModal([&](CModalDriver& modal) {
        EXPECT_EQ(modal.GetText(), "Tarn & Co Version 1.3\nA &test of the templates");
        auto labels = widgetOf(&about)->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 3);
        EXPECT_FALSE(labels[0]->pixmap().isNull());
        EXPECT_EQ(labels[0]->size(), QSize(32, 32));
        // SS_NOPREFIX shows '&' as it is. A static labels only a field, never
        // the button after it: these two label nothing, and are the box's
        // message, its description.
        EXPECT_EQ(labels[1]->text(), "Tarn & Co Version 1.3");
        EXPECT_EQ(labels[1]->buddy(), nullptr);
        EXPECT_EQ(labels[2]->buddy(), nullptr);
        // The mnemonic's '&' is dropped from "&test" in the description, while the literal one in
        // "Tarn & Co" stays.
        EXPECT_EQ(widgetOf(&about)->accessibleDescription(), "Tarn & Co Version 1.3\nA test of the templates");
        EXPECT_EQ(modal.GetFocusID(), IDOK);
        modal.PressEnter();
    });
    EXPECT_EQ(about.DoModal(), IDOK);

    // There is no template with this ID: DoModal returns -1 without opening a window, so no driver
    // is registered.
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

// Run at a screen scale of 2 as well (see tests/CMakeLists.txt): there the
// icon must be drawn at 64 pixels, not the 32-pixel image blown up.
TEST_F(DialogTest, AnIconIsDrawnForTheScreensScale)
{
    CDialog about(IDD_ABOUT);
    AfxOnNextModal([&](CModalDriver& modal) {
        // value(0) yields null for an empty list, which the assertion reports, where indexing
        // would be out of range.
        auto* icon = widgetOf(&about)->findChildren<QLabel*>().value(0);
        ASSERT_NE(icon, nullptr);
        // Taken from the widget, so the same checks hold at either scale: at 2 the pixmap must be
        // 64 by 64 pixels with a ratio of 2, still 32 by 32 in layout units.
        const qreal scale = icon->devicePixelRatioF();
        QPixmap shown = icon->pixmap();
        EXPECT_EQ(shown.devicePixelRatio(), scale);
        EXPECT_EQ(shown.size(), QSize(32, 32) * scale);
        // The scalable image's circle, drawn smooth: its edge blends.
        QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32);
        // Looks along the middle row for one pixel that is neither fully clear nor fully opaque,
        // and stops at the first.
        bool blended = false;
        for (int x = 0; x < image.width() && !blended; ++x) {
            int alpha = qAlpha(image.pixel(x, image.height() / 2));
            blended = alpha > 0 && alpha < 255;
        }
        EXPECT_TRUE(blended);
        modal.PressEnter();
    });
    EXPECT_EQ(about.DoModal(), IDOK);
}

} // namespace
