#pragma once

// The boxes that announce socket events ("OOB", "ACCEPT"). The peer decides
// how often such an event comes, and each box runs a nested event loop in
// which the next notification is handled, so a box per event would nest
// without bound and hide the menus behind a box that never stops coming
// back. Hence at most one of these boxes is open at a time: events that come
// while it is open are counted and logged once it closes, and an event that
// follows soon after the last one is logged instead of boxed.

#include "framework/String.h"

#include <chrono>
#include <functional>
#include <vector>

// How soon after the previous announced event a new one still gets a status
// line instead of a box: one second unless changed.
std::chrono::milliseconds EventBoxHoldOff();
void SetEventBoxHoldOff(std::chrono::milliseconds holdOff);

class EventBoxes {
public:
    // log appends one whole status line to the transcript.
    using LogLine = std::function<void(const CString& line)>;

    explicit EventBoxes(LogLine log);

    // Shows lpszText in a box, or logs that it came when a box is open now or
    // one was moments ago.
    void Announce(LPCTSTR lpszText);

private:
    struct Unshown {
        CString text;
        int count;
    };

    LogLine m_log;
    bool m_bOpen = false;
    std::vector<Unshown> m_unshown;
    std::chrono::steady_clock::time_point m_quietFrom {};
};
