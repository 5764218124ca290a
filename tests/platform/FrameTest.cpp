// Frames: command routing, the enabling rule, menus, accelerators, keys,
// the status bar, the splitter and the active view.

#include "framework/Document.h"
#include "framework/FrameWnd.h"
#include "framework/Menu.h"
#include "framework/SplitterWnd.h"
#include "framework/StatusBar.h"
#include "framework/View.h"
#include "framework/WinApp.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests load a real frame from small resource tables: a splitter with two TestView panes on
// one TestDoc, and a status bar below. Handlers append a letter to the shared g_trace, so a test
// clears it, sends a command, key or menu press, and reads from the string who answered and in
// what order. The fixture installs the resources before it loads the frame, and on the way out
// destroys the frame before the document its views are attached to.
std::string g_trace;

constexpr UINT IDR_TEST = 200;
constexpr UINT ID_ALL = 40001; // handled by view, document, frame and application
constexpr UINT ID_NOT_VIEW = 40002; // document, frame, application
constexpr UINT ID_FRAME_APP = 40003; // frame, application
constexpr UINT ID_APP_ONLY = 40004; // application
constexpr UINT ID_DISABLED = 40005; // a handler, and an update rule that disables it
constexpr UINT ID_NOBODY = 40006; // no handler anywhere
constexpr UINT ID_INDICATOR = 40007;

// The IDR_TEST string is a list of fields parted by newlines, and the first one becomes the
// frame's caption.
const RESOURCE_STRING kStrings[] = {
    { IDR_TEST, "Test Title\n\nTest\n\n\nTest.Document\nTest Document" },
    { AFX_IDS_IDLEMESSAGE, "Ready here" },
    { ID_ALL, "Do everything\nAll" },
    { ID_INDICATOR, "Indicator text" },
};

// The menu tree is written as a flat list: MF_POPUP starts a submenu, and MF_END marks the last
// item of its level. "&Nobody" therefore closes the first popup, and "&Second" carries both flags
// as the last popup of the bar. The separator takes a position too, so "&App" is item 3 of its
// popup.
const MENU_ITEM kMenu[] = {
    { MF_POPUP, 0, "&First" },
    { 0, ID_ALL, "&All" },
    { 0, ID_DISABLED, "&Disabled" },
    { MF_SEPARATOR, 0, nullptr },
    { MF_GRAYED, ID_APP_ONLY, "&App" },
    { MF_END, ID_NOBODY, "&Nobody" },
    { MF_POPUP | MF_END, 0, "&Second" },
    { MF_END, ID_FRAME_APP, "&Frame" },
};
// The 8 counts each entry of the flat list, popups and separator included, and must follow kMenu
// when that changes.
const MENU_RESOURCE kMenus[] = { { IDR_TEST, kMenu, 8 } };

const ACCEL kAccelerators[] = {
    { FVIRTKEY | FCONTROL, 'N', ID_ALL },
    { FVIRTKEY | FSHIFT, VK_F1, ID_APP_ONLY },
    { FVIRTKEY, VK_F6, ID_NEXT_PANE },
    { FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE },
    { FVIRTKEY | FCONTROL, 'D', ID_DISABLED },
};
const ACCEL_RESOURCE kAcceleratorTables[] = { { IDR_TEST, kAccelerators, 5 } };

// Each table is followed by its number of entries, which has to be kept in step by hand.
const RESOURCE_MODULE kModule = {
    kStrings,
    4,
    kMenus,
    1,
    kAcceleratorTables,
    1,
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    nullptr,
    0,
    0,
};

class TestApp : public CWinApp {
public:
    // Bound to four commands, so an A in the trace means that no earlier stop on the route took
    // the command.
    void OnAll() { g_trace += "A"; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(ID_ALL, OnAll)
ON_COMMAND(ID_NOT_VIEW, OnAll)
ON_COMMAND(ID_FRAME_APP, OnAll)
ON_COMMAND(ID_APP_ONLY, OnAll)
END_MESSAGE_MAP()

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)

public:
    void OnAll() { g_trace += "D"; }

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestDoc, CDocument)

BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND(ID_ALL, OnAll)
ON_COMMAND(ID_NOT_VIEW, OnAll)
END_MESSAGE_MAP()

class TestView : public CView {
    // The splitter creates its panes from RUNTIME_CLASS(TestView), which needs the class to
    // support dynamic creation.
    DECLARE_DYNCREATE(TestView)

public:
    // CView leaves OnDraw pure virtual, so the class could not be instantiated without this empty
    // body.
    void OnDraw(CDC*) override { }
    void OnAll() { g_trace += "V"; }
    // Writes the key code and the repeat count: N pressed once gives K78x1.
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT)
    {
        g_trace += "K" + std::to_string(nChar) + "x" + std::to_string(nRepCnt);
    }
    void OnChar(UINT nChar, UINT nRepCnt, UINT)
    {
        g_trace += "C" + std::to_string(nChar) + "x" + std::to_string(nRepCnt);
    }

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestView, CView)

BEGIN_MESSAGE_MAP(TestView, CView)
ON_COMMAND(ID_ALL, OnAll)
ON_WM_KEYDOWN()
ON_WM_CHAR()
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TestFrame)

public:
    CSplitterWnd m_wndSplitter;
    CStatusBar m_wndStatusBar;
    // When false, the frame swallows a press on the menu bar and the menu stays shut.
    bool passPressOn = true;
    int clientHeightAtCreate = 0;

    void OnAll() { g_trace += "F"; }
    // An X in the trace would show that a disabled command had been carried out after all.
    void OnDisabled() { g_trace += "X"; }
    void OnUpdateDisabled(CCmdUI* pCmdUI)
    {
        g_trace += "U";
        pCmdUI->Enable(FALSE);
    }
    void OnNcLButtonDown(UINT nHitTest, CPoint point)
    {
        // The letter is written before the base class is called, because that call opens the menu
        // and its refresh adds a U.
        g_trace += "N";
        if (passPressOn)
            CFrameWnd::OnNcLButtonDown(nHitTest, point);
    }
    int OnCreate(LPCREATESTRUCT cs)
    {
        // The base class calls OnCreateClient from here, so the splitter and its panes exist
        // before the status bar is made. Returning -1 makes the creation of the window fail.
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        static const UINT indicators[] = { ID_SEPARATOR, ID_INDICATOR };
        if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 2))
            return -1;
        return 0;
    }
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) override
    {
        if (!m_wndSplitter.CreateStatic(this, 2, 1))
            return FALSE;
        CRect client;
        GetClientRect(&client);
        clientHeightAtCreate = client.Height();
        // The first row gets all but 100 of the client height, so 500 would give 400. The second
        // row is created with no size of its own and takes what is left.
        if (!m_wndSplitter.CreateView(
                0, 0, RUNTIME_CLASS(TestView), CSize(client.Width(), client.Height() - 100), pContext))
            return FALSE;
        if (!m_wndSplitter.CreateView(1, 0, RUNTIME_CLASS(TestView), CSize(0, 0), pContext))
            return FALSE;
        // Without an active view, commands would skip the views and the document and start at the
        // frame.
        SetActiveView(static_cast<CView*>(m_wndSplitter.GetPane(0, 0)), TRUE);
        return TRUE;
    }

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_NCLBUTTONDOWN()
ON_COMMAND(ID_ALL, OnAll)
ON_COMMAND(ID_NOT_VIEW, OnAll)
ON_COMMAND(ID_FRAME_APP, OnAll)
ON_COMMAND(ID_DISABLED, OnDisabled)
ON_UPDATE_COMMAND_UI(ID_DISABLED, OnUpdateDisabled)
END_MESSAGE_MAP()

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        // LoadFrame looks up the title, menu and accelerators under IDR_TEST, so the resources
        // must be in place first.
        AfxSetResourceHandle(&kModule);
        g_trace.clear();
        doc = new TestDoc;
        CCreateContext context;
        context.m_pCurrentDoc = doc;
        context.m_pNewViewClass = RUNTIME_CLASS(TestView);
        frame = new TestFrame;
        ASSERT_TRUE(frame->LoadFrame(IDR_TEST, WS_OVERLAPPEDWINDOW, nullptr, &context));
        // The handle is kept apart because the frame object deletes itself; TearDown can then test
        // the window without touching a frame that may be gone.
        frameHandle = frame->m_hWnd;
        frame->InitialUpdateFrame(doc, TRUE);
        AfxPumpUntil([&] { return frame->IsWindowVisible(); });
        logPane = static_cast<TestView*>(frame->m_wndSplitter.GetPane(0, 0));
        inputPane = static_cast<TestView*>(frame->m_wndSplitter.GetPane(1, 0));
    }
    void TearDown() override
    {
        AfxTestCloseMenus();
        // The frame deletes itself when its window is destroyed.
        if (IsWindow(frameHandle))
            frame->DestroyWindow();
        // The views leave the document's list as the frame is destroyed, so the document goes only
        // after them.
        delete doc;
        AfxPumpPending();
        AfxSetResourceHandle(nullptr);
    }

    // SendMessage returns after the handlers have run, so the trace is complete when it is read.
    std::string command(UINT nID)
    {
        g_trace.clear();
        frame->SendMessage(WM_COMMAND, nID);
        return g_trace;
    }

    // The enabled state of item nItem of popup nPopup after the menu opened.
    bool enabledAfterOpening(int nPopup, int nItem)
    {
        // Opening the menu is what runs the update rules, so the item's state is read between the
        // press and the closing.
        AfxTestPressMenuBar(frame, nPopup);
        CMenu* popup = frame->GetMenu()->GetSubMenu(nPopup);
        bool enabled = popup->IsItemEnabled(nItem);
        AfxTestCloseMenus();
        return enabled;
    }

    TestApp app;
    TestDoc* doc = nullptr;
    TestFrame* frame = nullptr;
    HWND frameHandle = nullptr;
    TestView* logPane = nullptr;
    TestView* inputPane = nullptr;
};

TEST_F(FrameTest, CommandsGoToTheActiveViewItsDocumentTheFrameAndTheApplicationInTurn)
{
    // All four classes handle ID_ALL, yet the trace holds one letter: the route ends at the first
    // handler.
    EXPECT_EQ(command(ID_ALL), "V");
    EXPECT_EQ(command(ID_NOT_VIEW), "D");
    EXPECT_EQ(command(ID_FRAME_APP), "F");
    EXPECT_EQ(command(ID_APP_ONLY), "A");
    EXPECT_EQ(command(ID_NOBODY), "");

    // Without an active view, neither a view nor its document is asked.
    frame->SetActiveView(nullptr, FALSE);
    EXPECT_EQ(command(ID_ALL), "F");
    EXPECT_EQ(command(ID_NOT_VIEW), "F");
}

TEST_F(FrameTest, ACommandThatItsUpdateRuleDisablesIsNotCarriedOut)
{
    // The update rule is asked before the handler, and its refusal keeps the X out of the trace.
    EXPECT_EQ(command(ID_DISABLED), "U");
}

TEST_F(FrameTest, MenuItemsAreEnabledByTheirUpdateRuleOrElseByAHandlerOnTheRoute)
{
    CMenu* menu = frame->GetMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    EXPECT_EQ(menu->GetMenuString(0), "&First");
    CMenu* first = menu->GetSubMenu(0);
    ASSERT_EQ(first->GetMenuItemCount(), 5u);
    EXPECT_EQ(first->GetMenuItemID(3), ID_APP_ONLY);
    EXPECT_FALSE(first->IsItemEnabled(3)) << "grayed in the template";

    EXPECT_TRUE(enabledAfterOpening(0, 0)); // handlers on the route
    EXPECT_FALSE(enabledAfterOpening(0, 1)); // the update rule says no
    // This item was grayed in the template, so opening the menu works its state out afresh.
    EXPECT_TRUE(enabledAfterOpening(0, 3)); // the application handles it
    EXPECT_FALSE(enabledAfterOpening(0, 4)); // nobody handles it
}

TEST_F(FrameTest, APressOnTheMenuBarReachesTheFrameBeforeTheMenuIsRefreshed)
{
    g_trace.clear();
    AfxTestPressMenuBar(frame, 0);
    // Calling front() on an empty string is undefined, so the test must stop here if nothing was
    // traced.
    ASSERT_FALSE(g_trace.empty());
    EXPECT_EQ(g_trace.front(), 'N');
    EXPECT_NE(g_trace.find('U'), std::string::npos);
    AfxTestCloseMenus();

    // A handler that does not pass the press on keeps the menu shut.
    frame->passPressOn = false;
    g_trace.clear();
    AfxTestPressMenuBar(frame, 0);
    // No U follows, because the base class never got the press and no menu was refreshed.
    EXPECT_EQ(g_trace, "N");
}

TEST_F(FrameTest, AcceleratorsComeBeforeTheFocusedWindow)
{
    logPane->SetFocus();
    g_trace.clear();
    AfxTestKey('N', AFX_TEST_CONTROL, 1, nullptr, logPane);
    // There is no K78 in the trace: the key became ID_ALL before the focused view could see it.
    EXPECT_EQ(g_trace, "V");

    g_trace.clear();
    AfxTestKey(VK_F1, AFX_TEST_SHIFT, 1, nullptr, logPane);
    EXPECT_EQ(g_trace, "A");

    // A disabled command's key is still the table's: the window never sees it.
    g_trace.clear();
    AfxTestKey('D', AFX_TEST_CONTROL, 1, nullptr, logPane);
    EXPECT_EQ(g_trace, "U");
}

TEST_F(FrameTest, KeysReachTheFocusedWindowAsKeyDownThenCharWithTheirRepeatCount)
{
    g_trace.clear();
    AfxTestKey('N', 0, 1, nullptr, inputPane);
    // The key down carries the key code of N, 78, and the character is the lower-case n, 110, as
    // Shift is not held.
    EXPECT_EQ(g_trace, "K78x1C110x1");

    g_trace.clear();
    AfxTestKey(VK_RETURN, 0, 2, nullptr, inputPane);
    // Two repeats arrive as one message with a count of 2, not as two messages.
    EXPECT_EQ(g_trace, "K13x2C13x2");

    g_trace.clear();
    AfxTestKey(VK_LEFT, 0, 1, nullptr, inputPane);
    // An arrow key yields no character, so no C entry follows.
    EXPECT_EQ(g_trace, "K37x1");
}

TEST_F(FrameTest, TheFrameTakesTheDocumentStringsTitleAndItsIdleMessage)
{
    CString caption;
    frame->GetWindowText(caption);
    EXPECT_EQ(caption, "Test Title");
    EXPECT_EQ(frame->m_wndStatusBar.GetPaneText(0), "Ready here");
    EXPECT_EQ(frame->m_wndStatusBar.GetPaneText(1), "Indicator text");
}

TEST_F(FrameTest, TheStatusBarSitsAtTheBottomAndTheSplitterKeepsItsFirstRowHeight)
{
    CRect client;
    frame->GetClientRect(&client);
    CRect bar;
    frame->m_wndStatusBar.GetWindowRect(&bar);
    CRect pane0;
    logPane->GetClientRect(&pane0);
    CRect pane1;
    inputPane->GetClientRect(&pane1);

    // The status bar is a child inside the client area, so making it after the panes does not
    // change the client height.
    EXPECT_EQ(frame->clientHeightAtCreate, client.Height());
    int cyCur = 0;
    int cyMin = 0;
    frame->m_wndSplitter.GetRowInfo(0, cyCur, cyMin);
    EXPECT_EQ(cyCur, client.Height() - 100);
    frame->m_wndSplitter.GetRowInfo(1, cyCur, cyMin);
    EXPECT_GT(cyCur, 0);
    // The status bar and the splitter's own bar are taken out of the 100 left over, so the last
    // row ends up below it.
    EXPECT_LT(cyCur, 100);
    EXPECT_GT(bar.Height(), 0);

    // Growing the window leaves the first row alone; the last row takes it.
    frame->MoveWindow(0, 0, 800, 700);
    AfxPumpPending();
    frame->GetClientRect(&client);
    frame->m_wndSplitter.GetRowInfo(0, cyCur, cyMin);
    EXPECT_EQ(cyCur, frame->clientHeightAtCreate - 100);
    frame->m_wndSplitter.GetRowInfo(1, cyCur, cyMin);
    EXPECT_GT(cyCur, 100);
}

TEST_F(FrameTest, SetActiveViewWithNotificationFocusesTheViewAndF6MovesBetweenPanes)
{
    EXPECT_EQ(frame->GetActiveView(), logPane);
    // Focus may arrive only after pending events have run, so the test pumps until it does.
    EXPECT_TRUE(AfxPumpUntil([&] { return CWnd::GetFocus() == logPane; }));

    AfxTestKey(VK_F6);
    EXPECT_EQ(frame->GetActiveView(), inputPane);
    EXPECT_EQ(CWnd::GetFocus(), inputPane);
    AfxTestKey(VK_F6, AFX_TEST_SHIFT);
    EXPECT_EQ(frame->GetActiveView(), logPane);
    EXPECT_EQ(CWnd::GetFocus(), logPane);

    // A view that gets the focus by a click becomes the active view.
    inputPane->SetFocus();
    EXPECT_EQ(frame->GetActiveView(), inputPane);
}

TEST_F(FrameTest, DestroyingTheFrameDestroysItsPanesAndTakesThemOutOfTheDocument)
{
    // The handle is copied first, since the view object deletes itself along with its window.
    HWND logHandle = logPane->m_hWnd;
    frame->DestroyWindow();
    EXPECT_FALSE(IsWindow(logHandle));
    EXPECT_EQ(doc->GetFirstViewPosition(), nullptr);
}

} // namespace
