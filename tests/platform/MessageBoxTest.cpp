// Message boxes and the modal driver that works them: buttons and their
// results, keys, the caption, and events that run while a box is up.

#include "ModalTestSupport.h"

#include "framework/MessageBox.h"
#include "framework/Wnd.h"
#include "testing/Testing.h"

#include <string>
#include <vector>

namespace {

using test::ModalTest;

TEST_F(ModalTest, EachButtonSetAnswersWithTheButtonChosen)
{
    struct Case {
        UINT nType;
        int nPress; // a button id, or VK_RETURN / VK_ESCAPE as keys
        bool bKey;
        int nExpected;
    };
    // Return takes OK or Yes here. Escape gives IDCANCEL where there is a Cancel button, and IDOK
    // in a box that has OK alone. MB_YESNO has no Escape row, as that key does not end such a box.
    const Case cases[] = {
        { MB_OK, IDOK, false, IDOK },
        { MB_OK, VK_ESCAPE, true, IDOK },
        { MB_OKCANCEL, IDCANCEL, false, IDCANCEL },
        { MB_OKCANCEL, VK_RETURN, true, IDOK },
        { MB_OKCANCEL, VK_ESCAPE, true, IDCANCEL },
        { MB_YESNO, IDNO, false, IDNO },
        { MB_YESNO, VK_RETURN, true, IDYES },
        { MB_YESNOCANCEL, IDYES, false, IDYES },
        { MB_YESNOCANCEL, VK_ESCAPE, true, IDCANCEL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.nType << " press " << c.nPress);
        // Registered ahead of the call, since AfxMessageBox returns only when the box has ended.
        // Capturing c by reference works because the callback runs within the same pass of the
        // loop.
        AfxOnNextModal([&](CModalDriver& box) {
            if (c.bKey)
                box.Key(c.nPress);
            else
                EXPECT_TRUE(box.PressButton(c.nPress));
        });
        EXPECT_EQ(AfxMessageBox("Question?", c.nType), c.nExpected);
    }
}

TEST_F(ModalTest, TheBoxShowsTheApplicationTitleTheTextAndTheIcon)
{
    AfxOnNextModal([](CModalDriver& box) {
        EXPECT_TRUE(box.IsMessageBox());
        EXPECT_EQ(box.GetCaption(), "Tarn Test");
        EXPECT_EQ(box.GetText(), "Connection error code -1 (SOCKET_ERROR or INVALID_SOCKET)");
        EXPECT_EQ(box.GetIcon(), MB_ICONHAND);
        EXPECT_EQ(box.GetFocusID(), IDOK);
        // Asking for a button the box lacks returns false and leaves it open, so the press on OK
        // can still follow.
        EXPECT_FALSE(box.PressButton(IDCANCEL));
        EXPECT_TRUE(box.PressButton("OK"));
    });
    EXPECT_EQ(AfxMessageBox("Connection error code -1 (SOCKET_ERROR or INVALID_SOCKET)", MB_OK | MB_ICONHAND, 0), IDOK);

    AfxOnNextModal([](CModalDriver& box) {
        EXPECT_EQ(box.GetText(), "A prompt from the string table");
        // Without an icon flag the icon is 0; the button flags are not mixed into it.
        EXPECT_EQ(box.GetIcon(), 0u);
        box.PressCloseBox();
    });
    EXPECT_EQ(AfxMessageBox(test::IDS_PROMPT, MB_OKCANCEL), IDCANCEL);
}

TEST_F(ModalTest, AYesNoBoxIgnoresEscapeAndTheCloseBox)
{
    AfxOnNextModal([](CModalDriver& box) {
        box.PressEscape();
        box.PressCloseBox();
        // Lets a close that was merely queued take effect, so that IsOpen would notice it.
        box.PumpPending();
        EXPECT_TRUE(box.IsOpen());
        box.PressButton("Yes");
    });
    EXPECT_EQ(AfxMessageBox("Replace it?", MB_YESNO | MB_ICONQUESTION), IDYES);
}

constexpr UINT WM_NOTE = WM_USER + 4;

// NOTE: the name is unique among the test programs' files: GCC gives the
// message map's handler thunks external linkage even for a class in an
// unnamed namespace, so two such classes of one name would share them.
class BoxNoteWnd : public CWnd {
public:
    // Keeps the parameters in order of arrival, which lets the test check the sequence as well as
    // the number.
    std::vector<WPARAM> notes;
    LRESULT OnNote(WPARAM wParam, LPARAM)
    {
        notes.push_back(wParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BoxNoteWnd, CWnd)
ON_MESSAGE(WM_NOTE, OnNote)
END_MESSAGE_MAP()

TEST_F(ModalTest, PostedMessagesAreHandledWhileABoxIsUp)
{
    BoxNoteWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), nullptr, 0));
    // Nothing pumps messages between here and the box, so both notes are still queued when it
    // opens and are handled by its loop.
    wnd.PostMessage(WM_NOTE, 1);
    wnd.PostMessage(WM_NOTE, 2);
    AfxOnNextModal([&](CModalDriver& box) {
        EXPECT_TRUE(box.PumpUntil([&] { return wnd.notes.size() == 2; }));
        EXPECT_TRUE(box.IsOpen());
        box.PressEnter();
    });
    EXPECT_EQ(AfxMessageBox("Waiting"), IDOK);
    EXPECT_EQ(wnd.notes, (std::vector<WPARAM> { 1, 2 }));
}

TEST_F(ModalTest, CallbacksServeModalWindowsInTheOrderRegisteredNestedOnesIncluded)
{
    std::string trace;
    AfxOnNextModal([&](CModalDriver& outer) {
        trace += "outer(" + std::string(outer.GetText()) + ")";
        // The inner box opens while the outer callback is still running, so it takes the second
        // callback; the outer one resumes once that box has answered.
        EXPECT_EQ(AfxMessageBox("inner", MB_YESNO), IDNO);
        trace += "back";
        outer.PressButton(IDOK);
    });
    AfxOnNextModal([&](CModalDriver& inner) {
        trace += "inner(" + std::string(inner.GetText()) + ")";
        inner.PressButton(IDNO);
    });
    AfxOnNextModal([&](CModalDriver& last) {
        trace += "last";
        last.PressButton(IDOK);
    });
    AfxMessageBox("outer");
    // Two boxes have used two of the three callbacks; the remaining one serves the next box.
    EXPECT_EQ(AfxModalCallbacksLeft(), 1);
    AfxMessageBox("third");
    EXPECT_EQ(trace, "outer(outer)inner(inner)backlast");
}

TEST_F(ModalTest, TheDriverEndsBoxesThatNoCallbackExpectedOrThatACallbackLeftOpen)
{
    // With no callback registered the driver cancels the box itself, so the test does not hang,
    // and records its caption and text.
    EXPECT_EQ(AfxMessageBox("Nobody expects me", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(AfxUnhandledModalCount(), 1);
    EXPECT_EQ(AfxLastUnhandledModal(), "Tarn Test: Nobody expects me");

    // A callback that returns without choosing counts as unhandled too. This box has no Cancel
    // button, so the driver ends it with No.
    AfxOnNextModal([](CModalDriver&) {});
    EXPECT_EQ(AfxMessageBox("Left open", MB_YESNO), IDNO);
    EXPECT_EQ(AfxUnhandledModalCount(), 2);
    // Drops the two entries made on purpose, so they do not count against whatever runs next.
    AfxResetModalDriver();
}

} // namespace
