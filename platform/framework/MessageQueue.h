#pragma once

// What the sockets library needs of the framework's message queue beyond
// PostMessage: a message whose poster learns when it is no longer waiting,
// so that it posts the next one only then.

#include "framework/Types.h"

#include <functional>

namespace afx {

// Queues a message for the window as PostMessage does. onLeft runs once, as
// the message leaves the queue: just before it is dispatched, or when it is
// dropped with its window (at once when there is no such window, and then
// the result is FALSE). Just before the dispatch, a FALSE from onLeft drops
// the message instead: what it was to announce is no longer so.
BOOL PostTrackedMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, std::function<bool()> onLeft);

} // namespace afx
