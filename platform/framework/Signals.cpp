// The stop signals and the files saves write aside. The handler does only
// what is safe in one: it removes the marked files and lets the signal end
// the program, or, while the program takes the signals itself, writes the
// signal's number into a pipe that the event loop reads.

#include "framework/Signals.h"

#include "framework/Wnd.h"
#include "framework/private/PartialFiles.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

constexpr int kStopSignals[] = { SIGINT, SIGTERM, SIGHUP };

struct PartialSlot {
    std::atomic<bool> used { false };
    char path[PATH_MAX] {};
};

// A few saves at once at most: the window's, a headless run's log.
PartialSlot g_partials[8];
std::atomic<bool> g_claiming { false };

// The pipe's end the handler writes into while the program takes the
// signals; -1 otherwise.
std::atomic<int> g_routeFd { -1 };

void RemovePartialFiles()
{
    for (PartialSlot& slot : g_partials) {
        if (slot.used.load(std::memory_order_acquire))
            ::unlink(slot.path);
    }
}

void OnStopSignal(int nSignal)
{
    const int savedErrno = errno;
    const int fd = g_routeFd.load(std::memory_order_acquire);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(nSignal);
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
        errno = savedErrno;
        return;
    }
    RemovePartialFiles();
    // The signal stays blocked until the handler returns; then its default
    // ends the program, as if there had been no handler.
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(nSignal, &action, nullptr);
    ::raise(nSignal);
    errno = savedErrno;
}

// Puts the handler in place of each signal's default, once; a signal that is
// ignored, or that someone else handles, is left as it is.
void InstallHandlers()
{
    static std::atomic<bool> installed { false };
    if (installed.exchange(true))
        return;
    for (int nSignal : kStopSignals) {
        struct sigaction old { };
        if (::sigaction(nSignal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action { };
        action.sa_handler = OnStopSignal;
        ::sigemptyset(&action.sa_mask);
        for (int nOther : kStopSignals)
            ::sigaddset(&action.sa_mask, nOther);
        action.sa_flags = SA_RESTART;
        ::sigaction(nSignal, &action, nullptr);
    }
}

// What reads the pipe in the event loop and posts the signals on.
struct SignalRoute {
    int fds[2] = { -1, -1 };
    HWND hWnd = nullptr;
    UINT nMsg = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~SignalRoute()
    {
        g_routeFd.store(-1, std::memory_order_release);
        notifier.reset();
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

std::unique_ptr<SignalRoute> g_route;

} // namespace

namespace afx {

int MarkPartialFile(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    InstallHandlers();
    // Saves run on the window's thread; the flag only keeps two claims apart.
    while (g_claiming.exchange(true, std::memory_order_acquire)) { }
    int nSlot = -1;
    for (int i = 0; i < static_cast<int>(std::size(g_partials)); ++i) {
        PartialSlot& slot = g_partials[i];
        if (slot.used.load(std::memory_order_relaxed))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(true, std::memory_order_release);
        nSlot = i;
        break;
    }
    g_claiming.store(false, std::memory_order_release);
    return nSlot;
}

void UnmarkPartialFile(int nSlot)
{
    if (nSlot >= 0 && nSlot < static_cast<int>(std::size(g_partials)))
        g_partials[nSlot].used.store(false, std::memory_order_release);
}

} // namespace afx

void AfxPostStopSignals(CWnd* pWnd, UINT nMsg)
{
    g_route.reset();
    if (!pWnd)
        return;
    InstallHandlers();
    auto route = std::make_unique<SignalRoute>();
    if (::pipe2(route->fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    route->hWnd = pWnd->m_hWnd;
    route->nMsg = nMsg;
    route->notifier = std::make_unique<QSocketNotifier>(route->fds[0], QSocketNotifier::Read);
    SignalRoute* pRoute = route.get();
    QObject::connect(pRoute->notifier.get(), &QSocketNotifier::activated, [pRoute] {
        unsigned char numbers[64];
        ssize_t count;
        while ((count = ::read(pRoute->fds[0], numbers, sizeof numbers)) > 0) {
            for (ssize_t i = 0; i < count; ++i)
                PostMessage(pRoute->hWnd, pRoute->nMsg, numbers[i], 0);
        }
    });
    g_route = std::move(route);
    g_routeFd.store(g_route->fds[1], std::memory_order_release);
}

CString AfxSignalName(int nSignal)
{
    CString name;
    if (const char* abbreviation = ::sigabbrev_np(nSignal))
        name.Format("SIG%s", abbreviation);
    else
        name.Format("signal %d", nSignal);
    return name;
}
