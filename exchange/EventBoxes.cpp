/*
 * Puts socket events before the user as one box at a time and turns the rest into log lines. An
 * event that comes during a box is tallied by its text, and the tally is logged once the box
 * closes. With no box open, one that comes inside the quiet period is logged at once.
 */
#include "exchange/EventBoxes.h"

#include "framework/MessageBox.h"

#include <algorithm>
#include <utility>

namespace {

std::chrono::milliseconds g_holdOff { 1000 };

} // namespace

std::chrono::milliseconds EventBoxHoldOff()
{
    return g_holdOff;
}

void SetEventBoxHoldOff(std::chrono::milliseconds holdOff)
{
    g_holdOff = holdOff;
}

EventBoxes::EventBoxes(LogLine log)
    : m_log(std::move(log))
{
}

void EventBoxes::Announce(LPCTSTR lpszText)
{
    using Clock = std::chrono::steady_clock;
    if (m_bOpen) {
        auto same = std::find_if(m_unshown.begin(), m_unshown.end(),
            [lpszText](const Unshown& unshown) { return unshown.text == lpszText; });
        if (same != m_unshown.end())
            ++same->count;
        else
            m_unshown.push_back({ CString(lpszText), 1 });
        return;
    }
    // A steady stream of events gets one box, then a line for each.
    Clock::time_point now = Clock::now();
    if (now < m_quietFrom) {
        // Each early event moves the quiet period on: at 1000 ms, events 600 ms apart get no
        // second box.
        m_quietFrom = now + g_holdOff;
        m_log(CString("TarnLink Status>") + lpszText + " came again, too soon for a box of its own\r\n");
        return;
    }
    m_bOpen = true;
    AfxMessageBox(lpszText, MB_OK, 0);
    m_bOpen = false;
    std::vector<Unshown> unshown = std::move(m_unshown);
    m_unshown.clear();
    for (const Unshown& event : unshown) {
        CString line;
        line.Format("TarnLink Status>%s came %d %s while a box was open\r\n", event.text.GetString(), event.count,
            event.count == 1 ? "time" : "times");
        m_log(line);
    }
    // Counted from the box's closing, however long it stood open.
    m_quietFrom = Clock::now() + g_holdOff;
}
