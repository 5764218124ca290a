#pragma once

// Interrupts the thread that creates it with a signal every millisecond, so
// that the blocking calls it makes meanwhile are interrupted (the handler is
// installed without SA_RESTART). After a given number of signals it runs an
// action once, on a thread of its own. Everything stops with the object.

#include <functional>
#include <thread>

class SignalStorm {
public:
    SignalStorm(int nSignalsBeforeAction, std::function<void()> action);
    ~SignalStorm();
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // The signals handled so far.
    static int Delivered();

private:
    std::thread m_actor;
    void* m_timer = nullptr;
};
