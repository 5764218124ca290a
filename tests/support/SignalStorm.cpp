#include "support/SignalStorm.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

std::atomic<int> g_delivered = 0;
int g_threshold = 0;
int g_wakeRead = -1;
std::atomic<int> g_wakeWrite = -1;
struct sigaction g_previous { };

void OnSignal(int)
{
    // Only async-signal-safe calls here: the action's thread is woken through
    // a pipe.
    if (++g_delivered == g_threshold) {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(g_wakeWrite, &byte, 1);
    }
}

} // namespace

SignalStorm::SignalStorm(int nSignalsBeforeAction, std::function<void()> action)
{
    g_delivered = 0;
    g_threshold = nSignalsBeforeAction;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0)
        throw std::runtime_error("SignalStorm: pipe2 failed");
    g_wakeRead = ends[0];
    g_wakeWrite = ends[1];
    struct sigaction handler { };
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0; // no SA_RESTART: interrupted calls fail with EINTR
    ::sigaction(SIGUSR1, &handler, &g_previous);

    m_actor = std::thread([action = std::move(action)] {
        char byte;
        if (::read(g_wakeRead, &byte, 1) == 1)
            action();
    });

    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGUSR1;
    event._sigev_un._tid = ::gettid();
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) < 0)
        throw std::runtime_error("SignalStorm: timer_create failed");
    m_timer = timer;
    itimerspec every { { 0, 1'000'000 }, { 0, 1'000'000 } };
    ::timer_settime(timer, 0, &every, nullptr);
}

SignalStorm::~SignalStorm()
{
    ::timer_delete(static_cast<timer_t>(m_timer));
    // Wakes the action's thread if the threshold was never reached; it then
    // reads end-of-file and does nothing.
    ::close(g_wakeWrite.exchange(-1));
    m_actor.join();
    ::close(g_wakeRead);
    ::sigaction(SIGUSR1, &g_previous, nullptr);
}

int SignalStorm::Delivered()
{
    return g_delivered;
}
