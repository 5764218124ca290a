// Windows and messages: dispatch through message maps, default handling,
// posted messages, creation and destruction.

#include "framework/Wnd.h"
#include "testing/Testing.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

// Private message numbers start at WM_USER, so these two cannot collide with system messages such
// as WM_CLOSE, which the same maps also handle.
constexpr UINT WM_TRACE = WM_USER + 1;
constexpr UINT WM_BASE_ONLY = WM_USER + 2;

class TraceWnd : public CWnd {
public:
    std::string trace;
    bool keepOpen = false;

    // One call shows both that the handler ran and that its result came back:
    // SendMessage(WM_TRACE, 5, 21) leaves "T5" in the trace and returns 42.
    LRESULT OnTrace(WPARAM wParam, LPARAM lParam)
    {
        trace += "T" + std::to_string(wParam);
        return lParam * 2;
    }
    LRESULT OnBaseOnly(WPARAM, LPARAM)
    {
        trace += "B";
        return 7;
    }
    // The trace is written first, so a handled WM_CLOSE shows even when the window stays. The base
    // call is what leads to destruction; keepOpen skips it and the window lives on.
    void OnClose()
    {
        trace += "C";
        if (!keepOpen)
            CWnd::OnClose();
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TraceWnd, CWnd)
ON_MESSAGE(WM_TRACE, OnTrace)
ON_MESSAGE(WM_BASE_ONLY, OnBaseOnly)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class DerivedWnd : public TraceWnd {
public:
    LRESULT OnTraceAgain(WPARAM, LPARAM)
    {
        trace += "D";
        return 1;
    }

    DECLARE_MESSAGE_MAP()
};

// Only WM_TRACE is named here. WM_BASE_ONLY and WM_CLOSE are found by going on to the TraceWnd map
// given as the base.
BEGIN_MESSAGE_MAP(DerivedWnd, TraceWnd)
ON_MESSAGE(WM_TRACE, OnTraceAgain)
END_MESSAGE_MAP()

bool createHidden(CWnd& wnd)
{
    // Without WS_VISIBLE the window stays off the screen, and without a parent it is a top-level
    // window, which is all that message delivery needs here.
    return wnd.CreateEx(0, nullptr, nullptr, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, 0);
}

TEST(MessageDispatch, SendMessageRunsTheHandlerAtOnceAndReturnsItsResult)
{
    TraceWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    EXPECT_EQ(wnd.SendMessage(WM_TRACE, 5, 21), 42);
    EXPECT_EQ(wnd.trace, "T5");
}

TEST(MessageDispatch, DerivedEntriesComeFirstAndTheBaseMapStillAnswers)
{
    DerivedWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    // OnTraceAgain does not call the base handler, so the trace gains "D" and no "T0".
    EXPECT_EQ(wnd.SendMessage(WM_TRACE), 1);
    EXPECT_EQ(wnd.SendMessage(WM_BASE_ONLY), 7);
    EXPECT_EQ(wnd.trace, "DB");
}

TEST(MessageDispatch, UnhandledMessagesGetTheDefaultHandling)
{
    TraceWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    // TraceWnd's map has no entry for setting or reading text, so these calls succeed only if
    // default handling stores the text.
    wnd.SetWindowText("hello");
    CString text;
    wnd.GetWindowText(text);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(wnd.GetWindowTextLength(), 5);
    EXPECT_EQ(wnd.SendMessage(WM_USER + 99), 0);
}

TEST(MessageDispatch, DefaultPassesTheMessageOnAndWithoutItTheHandlerDecides)
{
    TraceWnd kept;
    ASSERT_TRUE(createHidden(kept));
    kept.keepOpen = true;
    kept.SendMessage(WM_CLOSE);
    EXPECT_EQ(kept.trace, "C");
    EXPECT_TRUE(IsWindow(kept.m_hWnd));

    TraceWnd closed;
    ASSERT_TRUE(createHidden(closed));
    // Copied before the close, because m_hWnd is null once the window is destroyed and the old
    // handle could no longer be asked about.
    HWND handle = closed.m_hWnd;
    closed.SendMessage(WM_CLOSE);
    EXPECT_EQ(closed.trace, "C");
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(closed.m_hWnd, nullptr);
}

TEST(PostedMessages, ArriveThroughTheEventLoopInTheOrderPosted)
{
    TraceWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    for (WPARAM i = 1; i <= 3; ++i)
        EXPECT_TRUE(wnd.PostMessage(WM_TRACE, i));
    // Posting only queues: nothing may run until the event loop does. The wait below ends at six
    // characters, two for each of the three messages.
    EXPECT_EQ(wnd.trace, "");
    EXPECT_TRUE(AfxPumpUntil([&] { return wnd.trace.size() == 6; }));
    EXPECT_EQ(wnd.trace, "T1T2T3");
}

// Posts the next message from inside each handler, as a socket's reads do.
class RelayWnd : public CWnd {
public:
    std::string trace;
    bool relay = true;
    int handled = 0;

    LRESULT OnTrace(WPARAM wParam, LPARAM)
    {
        trace += "T" + std::to_string(wParam);
        ++handled;
        // The step of 2 makes the order visible. Messages 1 and 2 are waiting; handling 1 posts 3
        // behind 2, and handling 2 posts 4 behind 3, so the trace counts up without gaps. A
        // message posted ahead of the waiting ones would give T1T3 instead.
        if (relay)
            PostMessage(WM_TRACE, wParam + 2);
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RelayWnd, CWnd)
ON_MESSAGE(WM_TRACE, OnTrace)
END_MESSAGE_MAP()

TEST(PostedMessages, ThosePostedByAHandlerComeAfterThoseAlreadyWaitingAndLeaveTheLoopRoom)
{
    RelayWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    wnd.PostMessage(WM_TRACE, 1);
    wnd.PostMessage(WM_TRACE, 2);
    EXPECT_TRUE(AfxPumpUntil([&] { return wnd.handled >= 6; }));
    // The pump may handle more than six messages before it looks at the condition, so only the
    // first twelve characters, six entries of two, are compared.
    EXPECT_EQ(wnd.trace.substr(0, 12), "T1T2T3T4T5T6");

    // A handler that always posts again starves neither timers nor the
    // event loop's other events.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    // Taken so that the check after the wait can show that the relay went on running while the
    // timer got its turn.
    int before = wnd.handled;
    EXPECT_TRUE(AfxPumpUntil([&] { return timerRan; }));
    EXPECT_GT(wnd.handled, before);
    // With relay on, each handled message leaves a successor and the queue never empties. Clearing
    // it first lets the pump below run the chain out before wnd is destroyed.
    wnd.relay = false;
    AfxPumpPending();
}

TEST(PostedMessages, AreDroppedForAWindowDestroyedBeforeTheirTurn)
{
    TraceWnd gone;
    ASSERT_TRUE(createHidden(gone));
    HWND handle = gone.m_hWnd;
    // The global function takes the raw handle, which can still be tried after DestroyWindow has
    // cleared the window object's own.
    EXPECT_TRUE(PostMessage(handle, WM_TRACE, 1, 0));
    gone.DestroyWindow();
    EXPECT_FALSE(PostMessage(handle, WM_TRACE, 2, 0));

    // A window created afterwards gets a handle of its own and none of the
    // old window's messages; its own message marks the queue as drained.
    TraceWnd next;
    ASSERT_TRUE(createHidden(next));
    EXPECT_NE(next.m_hWnd, handle);
    next.PostMessage(WM_TRACE, 3);
    EXPECT_TRUE(AfxPumpUntil([&] { return !next.trace.empty(); }));
    EXPECT_EQ(next.trace, "T3");
    EXPECT_EQ(gone.trace, "");
}

// Counts its timers' ticks by id, and can end a loop from a tick.
class TimerWnd : public CWnd {
public:
    std::string trace;
    int endLoopAt = 0;

    void OnTimer(UINT_PTR nIDEvent)
    {
        trace += "t" + std::to_string(nIDEvent);
        // Each tick adds two characters while the id has one digit, so half the length is the
        // number of ticks. With endLoopAt 3 and timer 4 the loop ends at "t4t4t4" with result 4.
        // An id of two digits would be counted wrongly; endLoopAt 0 never ends a loop.
        if (endLoopAt && static_cast<int>(trace.size()) / 2 >= endLoopAt)
            EndModalLoop(static_cast<int>(nIDEvent));
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimerWnd, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(Timers, TickWithTheirIdUntilKilledAndGoWithTheirWindow)
{
    TimerWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    EXPECT_EQ(wnd.SetTimer(7, 1), 7u);
    EXPECT_TRUE(AfxPumpUntil([&] { return wnd.trace.size() >= 6; }));
    EXPECT_EQ(wnd.trace.substr(0, 6), "t7t7t7");
    EXPECT_TRUE(wnd.KillTimer(7));
    // The first call removed the timer, so there is none left to kill.
    EXPECT_FALSE(wnd.KillTimer(7));
    wnd.trace.clear();
    // Set again with the same id, the timer starts afresh; a window's
    // timers stop with it.
    wnd.SetTimer(7, 60000);
    // This must replace the one-minute interval; if the old one stayed in force, the tick awaited
    // below would be a minute away.
    wnd.SetTimer(7, 1);
    EXPECT_TRUE(AfxPumpUntil([&] { return !wnd.trace.empty(); }));
    wnd.DestroyWindow();
    wnd.trace.clear();
    bool later = false;
    // Twenty milliseconds are ample for a 1 ms timer that had outlived its window to leave a tick
    // in the cleared trace.
    QTimer::singleShot(20, [&] { later = true; });
    EXPECT_TRUE(AfxPumpUntil([&] { return later; }));
    EXPECT_EQ(wnd.trace, "");
    // The window no longer exists, so no timer can be set and the result is 0.
    EXPECT_EQ(wnd.SetTimer(1, 1), 0u);
}

TEST(ModalLoops, RunUntilEndedWithTheirResultAndEndWithTheirWindow)
{
    TimerWnd wnd;
    ASSERT_TRUE(createHidden(wnd));
    wnd.endLoopAt = 3;
    wnd.SetTimer(4, 1);
    EXPECT_EQ(wnd.RunModalLoop(MLF_HOLDINPUT), 4);
    EXPECT_EQ(wnd.trace, "t4t4t4");
    wnd.KillTimer(4);
    wnd.EndModalLoop(9); // none runs: nothing happens

    TimerWnd gone;
    ASSERT_TRUE(createHidden(gone));
    // RunModalLoop does not return until the loop ends, so the destruction has to come from an
    // event inside it. No EndModalLoop gives a result here, hence the -1.
    QTimer::singleShot(1, [&] { gone.DestroyWindow(); });
    EXPECT_EQ(gone.RunModalLoop(), -1);
}

class ChildWnd : public CWnd {
public:
    int created = 0;
    int destroyed = 0;
    int OnCreate(LPCREATESTRUCT cs)
    {
        // Counted before the outcome is chosen, so a test can tell a creation that OnCreate
        // refused from one that never reached it.
        ++created;
        return failCreate ? -1 : CWnd::OnCreate(cs);
    }
    void OnDestroy()
    {
        ++destroyed;
        CWnd::OnDestroy();
    }
    bool failCreate = false;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ChildWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

class StyledWnd : public CWnd {
public:
    // What is written to cs replaces the caller's values: the test asks for 10 by 10 with style 0
    // and gets a visible window of 200 by 120.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override
    {
        cs.x = 30;
        cs.y = 40;
        cs.cx = 200;
        cs.cy = 120;
        cs.style |= WS_VISIBLE;
        return TRUE;
    }
};

TEST(Creation, PreCreateWindowChangesStylePositionAndSize)
{
    TraceWnd parent;
    ASSERT_TRUE(createHidden(parent));
    StyledWnd child;
    ASSERT_TRUE(child.Create(nullptr, nullptr, 0, CRect(0, 0, 10, 10), &parent, 7));
    EXPECT_TRUE(child.GetStyle() & WS_VISIBLE);
    // Neither the caller nor PreCreateWindow sets WS_CHILD; Create adds it.
    EXPECT_TRUE(child.GetStyle() & WS_CHILD);
    CRect client;
    child.GetClientRect(&client);
    EXPECT_EQ(client, CRect(0, 0, 200, 120));
    EXPECT_EQ(parent.GetDlgItem(7), &child);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(child.GetDlgCtrlID(), 7);
}

TEST(Creation, OnCreateReturningMinusOneFailsTheCreation)
{
    TraceWnd parent;
    ASSERT_TRUE(createHidden(parent));
    ChildWnd child;
    child.failCreate = true;
    EXPECT_FALSE(child.Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 1));
    EXPECT_EQ(child.created, 1);
    // The handler ran, yet no handle and no entry among the parent's children may remain from the
    // failed attempt.
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_EQ(parent.GetDlgItem(1), nullptr);
}

TEST(Creation, AHiddenChildOfNoClassReceivesPostedMessagesAndDiesWithItsParent)
{
    // On the heap, so that the parent object can be deleted while the child object and its queued
    // message are still there.
    auto* parent = new TraceWnd;
    ASSERT_TRUE(createHidden(*parent));
    TraceWnd hidden;
    ASSERT_TRUE(hidden.Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), parent, 0));
    EXPECT_FALSE(hidden.IsWindowVisible());
    hidden.PostMessage(WM_TRACE, 9);
    EXPECT_TRUE(AfxPumpUntil([&] { return !hidden.trace.empty(); }));
    EXPECT_EQ(hidden.trace, "T9");

    HWND handle = hidden.m_hWnd;
    hidden.PostMessage(WM_TRACE, 10);
    parent->DestroyWindow();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(hidden.m_hWnd, nullptr);
    delete parent;
    AfxPumpPending();
    // Message 10 was queued when the window died. Had it been delivered, the trace would read
    // "T9T10".
    EXPECT_EQ(hidden.trace, "T9");
}

TEST(Creation, DestroyingAParentDestroysItsChildren)
{
    ChildWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, nullptr, 0, 0, 0, 50, 50, nullptr, 0));
    ChildWnd child;
    ASSERT_TRUE(child.Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 3));
    parent.DestroyWindow();
    EXPECT_EQ(parent.destroyed, 1);
    EXPECT_EQ(child.destroyed, 1);
    EXPECT_EQ(child.m_hWnd, nullptr);
}

} // namespace
