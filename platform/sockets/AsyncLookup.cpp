#include "sockets/private/AsyncLookup.h"

#include "framework/Wnd.h"
#include "sockets/SocketCalls.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

// The resolver runs on the library's threads, which hand each outcome back
// to the thread of the event loop; the requests' book is kept there alone,
// so a cancel and a completion never meet. A thread stays for the next
// request once it is done (starting one costs milliseconds on some
// systems), and a request that finds none idle gets a new one, so a
// look-up that hangs never holds up the next.

namespace winsock {

namespace {

struct Pending {
    HWND hWnd;
    UINT wMsg;
    addrinfo** ppResult;
};

struct Requests {
    std::uintptr_t last = 0;
    std::unordered_map<std::uintptr_t, Pending> pending;
    // Where the threads' outcomes arrive; it lives on the event loop's
    // thread and is never destroyed, as a thread may outlive everything.
    QObject* receiver = nullptr;
};

Requests& TheRequests()
{
    static Requests& requests = *new Requests;
    if (!requests.receiver)
        requests.receiver = new QObject;
    return requests;
}

class Resolvers {
public:
    void Run(std::function<void()> job)
    {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_nIdle < m_jobs.size()) {
            std::thread([this] { Serve(); }).detach();
            return;
        }
        // Woken after the lock is let go, the thread need not wait for it.
        lock.unlock();
        m_wake.notify_one();
    }

private:
    void Serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_nIdle;
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            --m_nIdle;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_nIdle = 0;
};

Resolvers& TheResolvers()
{
    // Never destroyed: its threads wait on it until the process ends.
    static Resolvers& resolvers = *new Resolvers;
    return resolvers;
}

std::optional<std::string> Copy(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

void Complete(std::uintptr_t id, int error, addrinfo* found)
{
    Requests& requests = TheRequests();
    auto request = requests.pending.find(id);
    if (request == requests.pending.end() || !IsWindow(request->second.hWnd)) {
        // Withdrawn, or nobody left to tell.
        if (request != requests.pending.end())
            requests.pending.erase(request);
        GetSocketCalls().freeaddrinfo(found);
        return;
    }
    Pending done = request->second;
    requests.pending.erase(request);
    *done.ppResult = error == 0 ? found : nullptr;
    ::PostMessage(done.hWnd, done.wMsg, reinterpret_cast<WPARAM>(id), WSAMAKEASYNCREPLY(0, static_cast<WORD>(error)));
}

} // namespace

HANDLE RealAsyncGetAddrInfo(
    HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult)
{
    if (!ppResult || !IsWindow(hWnd)) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    addrinfo hints {};
    if (pHints) {
        // The caller's list pointers are nobody's business on the thread.
        hints.ai_flags = pHints->ai_flags;
        hints.ai_family = pHints->ai_family;
        hints.ai_socktype = pHints->ai_socktype;
        hints.ai_protocol = pHints->ai_protocol;
    }
    Requests& requests = TheRequests();
    const std::uintptr_t id = ++requests.last;
    auto lookUp = GetSocketCalls().getaddrinfo;
    QObject* receiver = requests.receiver;
    try {
        TheResolvers().Run([id, lookUp, receiver, hints, node = Copy(pNodeName), service = Copy(pServiceName)] {
            addrinfo* found = nullptr;
            int error = lookUp(node ? node->c_str() : nullptr, service ? service->c_str() : nullptr, &hints, &found);
            QMetaObject::invokeMethod(
                receiver, [id, error, found] { Complete(id, error, found); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    *ppResult = nullptr;
    requests.pending[id] = { hWnd, wMsg, ppResult };
    return reinterpret_cast<HANDLE>(id);
}

int RealCancelAsyncRequest(HANDLE hAsyncTaskHandle)
{
    if (TheRequests().pending.erase(reinterpret_cast<std::uintptr_t>(hAsyncTaskHandle)) == 0) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    return 0;
}

} // namespace winsock
