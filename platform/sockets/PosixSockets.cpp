/*
 * Wraps the Linux socket, poll and resolver calls in functions that take a descriptor and plain
 * endpoint records. Most failures come back as -1 with a WSA code in the last error: FailErrno
 * translates errno through ErrorFromErrno and stores the result, while the probes and TakeError
 * return their verdict directly. Addresses and ports stay in network byte order all the way
 * through. Accept, send, receive and the probes restart after a signal through Resumed; connect,
 * close and Poll each need their own answer to EINTR. Apart from the last error and errno, nothing
 * is remembered between calls.
 */
#include "sockets/private/PosixSockets.h"

#include "sockets/SocketErrors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace winsock::posix {

namespace {

// The descriptor matters only for EPIPE; callers without a socket pass -1, and EPIPE then becomes
// WSAECONNRESET. The error comes in as an argument because IsConnected makes a system call that
// may overwrite errno.
int ErrorFromErrno(int error, int fd)
{
    switch (error) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so it needs no label, and a second one
    // would not compile.
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETOOMANYREFS:
        return WSAETOOMANYREFS;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ELOOP:
        return WSAELOOP;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    case EPIPE:
        // Linux says EPIPE both after our own shutdown of sending and once a
        // reset has been reported; only the first leaves the socket connected.
        return fd >= 0 && IsConnected(fd) ? WSAESHUTDOWN : WSAECONNRESET;
    // An errno without a case of its own still has to give a nonzero code, or the caller would see
    // a failure with no reason.
    default:
        return WSAEINVAL;
    }
}

int Fail(int wsaError)
{
    WSASetLastError(wsaError);
    return -1;
}

// Reads errno, so no other call may come between the one that failed and this one. The default of
// -1 serves calls that have no single socket to ask about, such as Open and Poll.
int FailErrno(int fd = -1)
{
    return Fail(ErrorFromErrno(errno, fd));
}

// No byte swapping happens here: the endpoint must already hold its port and address in network
// order.
sockaddr_in ToAddress(const Endpoint& endpoint)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    return address;
}

void FromAddress(const sockaddr_in& address, Endpoint* endpoint)
{
    // Null means that the caller does not want the address.
    if (endpoint) {
        endpoint->address = address.sin_addr.s_addr;
        endpoint->port = address.sin_port;
    }
}

// Runs a call again while a signal interrupts it.
template <class Call> auto Resumed(Call call)
{
    for (;;) {
        auto result = call();
        // errno means something only after a negative result; a call that succeeds may leave an
        // old EINTR in it.
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// A blocking connect that a signal interrupted goes on in the kernel; wait
// for it to end and take its outcome.
int FinishInterruptedConnect(int fd)
{
    // A second connect would answer EALREADY, not the outcome, so the end of the attempt is
    // awaited as writability, with no time limit.
    pollfd item { fd, POLLOUT, 0 };
    if (Resumed([&] { return ::poll(&item, 1, -1); }) < 0)
        return FailErrno(fd);
    // poll says only that the attempt is over; the pending socket error says how. TakeError has
    // already translated it, so it goes to Fail and not to FailErrno.
    int error = TakeError(fd);
    return error == 0 ? 0 : Fail(error);
}

int ConnectTo(int fd, const sockaddr* address, socklen_t length)
{
    if (::connect(fd, address, length) == 0)
        return 0;
    if (errno == EINTR)
        return FinishInterruptedConnect(fd);
    // Winsock reports a connect that goes on as WSAEWOULDBLOCK, and RealConnect tests for that
    // code. ErrorFromErrno would turn EINPROGRESS into WSAEINPROGRESS, so it is caught before.
    if (errno == EINPROGRESS)
        return Fail(WSAEWOULDBLOCK);
    return FailErrno(fd);
}

sockaddr_in6 ToAddress6(const Endpoint6& endpoint)
{
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = endpoint.port;
    // The flow info is the one field swapped here, and FromAddress6 swaps it back; port and
    // address pass through unchanged.
    address.sin6_flowinfo = htonl(endpoint.flowInfo);
    std::memcpy(address.sin6_addr.s6_addr, endpoint.address.data(), endpoint.address.size());
    address.sin6_scope_id = endpoint.scopeId;
    return address;
}

// Unlike FromAddress this needs a real endpoint; FromStorage checks for null before it calls.
void FromAddress6(const sockaddr_in6& address, Endpoint6* endpoint)
{
    std::memcpy(endpoint->address.data(), address.sin6_addr.s6_addr, endpoint->address.size());
    endpoint->port = address.sin6_port;
    endpoint->flowInfo = ntohl(address.sin6_flowinfo);
    endpoint->scopeId = address.sin6_scope_id;
}

// Fills an endpoint of either family from what the system gave.
void FromStorage(const sockaddr_storage& storage, AnyEndpoint* endpoint)
{
    if (!endpoint)
        return;
    *endpoint = {};
    // Any family but AF_INET6 is read as IPv4, and the endpoint's family then keeps the value that
    // the reset above gave it.
    if (storage.ss_family == AF_INET6) {
        endpoint->family = Family::V6;
        FromAddress6(reinterpret_cast<const sockaddr_in6&>(storage), &endpoint->v6);
    } else {
        FromAddress(reinterpret_cast<const sockaddr_in&>(storage), &endpoint->v4);
    }
}

int MessageFlagsFor(MessageFlags flags)
{
    // Without MSG_NOSIGNAL, a send on a connection that is gone would raise SIGPIPE, which ends
    // the process by default; with it the send fails with EPIPE.
    return MSG_NOSIGNAL | (flags.outOfBand ? MSG_OOB : 0) | (flags.peek ? MSG_PEEK : 0)
        | (flags.dontRoute ? MSG_DONTROUTE : 0) | (flags.dontWait ? MSG_DONTWAIT : 0);
}

// Reserved names never resolve, and are never sent to a name server.
bool IsReservedInvalidName(const char* name)
{
    // The name must not be null. One closing dot, the mark of a fully qualified name, is dropped,
    // so "host.INVALID." matches as well.
    std::string text(name);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    constexpr std::string_view suffix = ".invalid";
    // The suffix counts with its dot: "a.invalid" (9 characters against 8) matches, while
    // "notinvalid" does not, because a "t" stands where the dot should be.
    return strcasecmp(text.c_str(), "invalid") == 0
        || (text.size() > suffix.size() && strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.data()) == 0);
}

// Must run straight after getaddrinfo fails: for EAI_SYSTEM the real cause is in errno, which any
// later call could change.
int ErrorFromLookup(int status)
{
    switch (status) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_BADFLAGS:
        return WSAEINVAL;
    case EAI_SYSTEM:
        return ErrorFromErrno(errno, -1);
    default:
        return WSANO_RECOVERY;
    }
}

} // namespace

int Open(Kind kind, int protocol, Family family)
{
    // Close-on-exec is set in the same call as the creation, so a process started from another
    // thread in between cannot inherit the socket.
    int type = (kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    int fd = ::socket(family == Family::V6 ? AF_INET6 : AF_INET, type, protocol);
    return fd >= 0 ? fd : FailErrno();
}

int Close(int fd)
{
    // Linux releases the descriptor even when close reports EINTR, so it is
    // never retried: a retry could close a descriptor opened meanwhile.
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    // No descriptor is passed on, since after close the number may already belong to another
    // socket.
    return FailErrno();
}

int SetNonBlocking(int fd, bool on)
{
    // A socket's other status flags are never set here, so they need not be
    // read first.
    if (::fcntl(fd, F_SETFL, on ? O_NONBLOCK : 0) < 0)
        return FailErrno(fd);
    return 0;
}

// For TCP the count takes in bytes that were sent but not yet acknowledged. *bytes is written only
// on success.
int QueuedToSend(int fd, std::size_t* bytes)
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) < 0)
        return FailErrno(fd);
    *bytes = static_cast<std::size_t>(queued);
    return 0;
}

// On a stream this is the number of bytes waiting; on a datagram socket it is the size of the next
// datagram alone, so 0 can also mean that an empty one waits.
int QueuedToReceive(int fd, std::size_t* bytes)
{
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) < 0)
        return FailErrno(fd);
    *bytes = static_cast<std::size_t>(queued);
    return 0;
}

int Connect(int fd, const Endpoint& to)
{
    sockaddr_in address = ToAddress(to);
    return ConnectTo(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int Connect(int fd, const Endpoint6& to)
{
    sockaddr_in6 address = ToAddress6(to);
    return ConnectTo(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Port 0 lets the system choose a port; LocalEndpoint tells afterwards which one it was.
int Bind(int fd, const Endpoint& at)
{
    sockaddr_in address = ToAddress(at);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return FailErrno(fd);
    return 0;
}

int Bind(int fd, const Endpoint6& at)
{
    sockaddr_in6 address = ToAddress6(at);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return FailErrno(fd);
    return 0;
}

int Listen(int fd, int backlog)
{
    return ::listen(fd, backlog) == 0 ? 0 : FailErrno(fd);
}

int Accept(int fd, AnyEndpoint* from, bool nonBlocking)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the mode
    // has to be asked for here.
    int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    int accepted = Resumed([&] { return ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, flags); });
    if (accepted < 0)
        return FailErrno(fd);
    FromStorage(address, from);
    return accepted;
}

int LocalEndpoint(int fd, AnyEndpoint* at)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return FailErrno(fd);
    FromStorage(address, at);
    return 0;
}

// Learns the family from the local address, which Linux gives even for a socket that was never
// bound. On failure *family is left as it was.
int SocketFamily(int fd, Family* family)
{
    AnyEndpoint at;
    if (LocalEndpoint(fd, &at) < 0)
        return -1;
    *family = at.family;
    return 0;
}

long Send(int fd, const char* data, std::size_t length, MessageFlags flags, const Endpoint* to)
{
    // Declared outside the condition because the target pointer must stay valid through every
    // repeat of the call.
    sockaddr_in address {};
    if (to)
        address = ToAddress(*to);
    // With a null target sendto acts like send and uses the connected peer. The count returned may
    // be less than the length asked for.
    auto* target = to ? reinterpret_cast<const sockaddr*>(&address) : nullptr;
    socklen_t targetLength = to ? sizeof address : 0;
    long sent = Resumed([&] { return ::sendto(fd, data, length, MessageFlagsFor(flags), target, targetLength); });
    return sent >= 0 ? sent : FailErrno(fd);
}

long Receive(int fd, char* buffer, std::size_t length, MessageFlags flags, Endpoint* from)
{
    sockaddr_in address {};
    socklen_t addressLength = sizeof address;
    long received = Resumed([&] {
        return ::recvfrom(
            fd, buffer, length, MessageFlagsFor(flags), reinterpret_cast<sockaddr*>(&address), &addressLength);
    });
    if (received < 0)
        return FailErrno(fd);
    // A connected stream names no sender: Linux sets the length to 0, and *from then keeps its
    // earlier value.
    if (from && addressLength >= sizeof address)
        FromAddress(address, from);
    return received;
}

int Shutdown(int fd, Direction how)
{
    int posixHow = how == Direction::Receive ? SHUT_RD : how == Direction::Send ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd, posixHow) == 0 ? 0 : FailErrno(fd);
}

int SetSwitch(int fd, Switch option, bool on)
{
    int value = on ? 1 : 0;
    // This option lives at the IPv6 level, the others at the socket level, so it is handled apart.
    if (option == Switch::V6Only)
        return ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) == 0 ? 0 : FailErrno(fd);
    // Whatever is not one of the two named values ends up as SO_OOBINLINE; a new Switch value
    // needs a branch of its own before that.
    int name = option == Switch::ReuseAddress ? SO_REUSEADDR
        : option == Switch::KeepAlive         ? SO_KEEPALIVE
                                              : SO_OOBINLINE;
    return ::setsockopt(fd, SOL_SOCKET, name, &value, sizeof value) == 0 ? 0 : FailErrno(fd);
}

// On with 0 seconds makes close reset the connection and drop unsent data, which RealSetSockOpt
// remembers as an abortive close.
int SetLinger(int fd, bool on, int seconds)
{
    ::linger value { on ? 1 : 0, seconds };
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : FailErrno(fd);
}

// Waits until a wanted condition holds on some item and writes the results into the items. A
// negative timeout waits without limit, 0 only looks, and a positive one is kept across signals.
// The result counts items, so one that is both readable and writable counts once.
int Poll(std::span<PollItem> items, int timeoutMs)
{
    std::vector<pollfd> polled;
    polled.reserve(items.size());
    for (const PollItem& item : items) {
        short events = (item.wantRead ? POLLIN : 0) | (item.wantWrite ? POLLOUT : 0) | (item.wantUrgent ? POLLPRI : 0);
        // Entry i of this list belongs to item i; the loop over the results relies on that.
        polled.push_back({ item.fd, events, 0 });
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready;
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            // Rounded up so that the wait does not end early: with 100 ms asked and a signal after
            // 30.5 ms, 69.5 ms are left and poll gets 70.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Once the deadline has passed the remainder is negative, which poll would take as a
            // wait without end.
            wait = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        ready = ::poll(polled.data(), polled.size(), wait);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready < 0)
        return FailErrno();
    // poll's own count includes items that only report an error or hangup nobody asked about, so
    // the wanted ones are counted afresh.
    int count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PollItem& item = items[i];
        short got = polled[i].revents;
        // One closed descriptor fails the whole call; items before it have been filled in by then.
        if (got & POLLNVAL)
            return Fail(WSAENOTSOCK);
        // A hangup or an error also counts as readable, because a read would return at once with
        // the end or the error. It does not count as writable; `broken` carries it, so that
        // RealSelect can tell a failed connect from a finished one.
        item.readable = item.wantRead && (got & (POLLIN | POLLHUP | POLLERR));
        item.writable = item.wantWrite && (got & POLLOUT);
        item.urgent = item.wantUrgent && (got & POLLPRI);
        item.broken = got & (POLLERR | POLLHUP);
        count += item.readable || item.writable || item.urgent;
    }
    return count;
}

// Looks at one byte without taking it and without waiting, whatever mode the descriptor is in.
ReadProbe ProbeRead(int fd, Kind kind)
{
    char byte;
    long got = Resumed([&] { return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
    // Zero bytes from a datagram socket is an empty datagram, which is there to be read; from a
    // stream it is the end.
    if (got > 0 || (got == 0 && kind == Kind::Datagram))
        return { ReadState::Data, 0 };
    if (got == 0)
        return { ReadState::End, 0 };
    // A socket that is not connected yet has nothing to read, but it is not broken.
    if (errno == EAGAIN || errno == ENOTCONN)
        return { ReadState::Empty, 0 };
    // The kernel hands out a pending error once, and this look has used it up, so the caller gets
    // the code and must keep it.
    return { ReadState::Broken, ErrorFromErrno(errno, fd) };
}

int PeerEndpoint(int fd, AnyEndpoint* at)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        return FailErrno(fd);
    FromStorage(address, at);
    return 0;
}

// Only success or failure counts: an IPv6 peer does not fit the record, and getpeername then cuts
// the address short but still succeeds.
bool IsConnected(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

// Reading SO_ERROR clears it, so a second call gives 0 and the caller must keep the first answer.
// The result is a WSA code, also when the query itself fails.
int TakeError(int fd)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) < 0)
        return ErrorFromErrno(errno, fd);
    return value == 0 ? 0 : ErrorFromErrno(value, fd);
}

UrgentState ProbeUrgent(int fd)
{
    pollfd item { fd, POLLPRI, 0 };
    if (Resumed([&] { return ::poll(&item, 1, 0); }) < 0)
        return UrgentState::Broken;
    // Tested before the error bits, so an urgent byte is still reported when the connection has
    // hung up as well.
    if (item.revents & POLLPRI)
        return UrgentState::Waiting;
    return item.revents & (POLLERR | POLLHUP | POLLNVAL) ? UrgentState::Broken : UrgentState::None;
}

// The node may be null if a service is given. The outputs are replaced only after the resolver has
// succeeded; a lookup that fails leaves them untouched.
int LookUpAddresses(const char* node, const char* service, const LookupRequest& request,
    std::vector<FoundAddress>& found, std::string& canonicalName)
{
    if (node && IsReservedInvalidName(node))
        return Fail(WSAHOST_NOT_FOUND);
    addrinfo hints {};
    hints.ai_family = request.family == Family::V4 ? AF_INET : request.family == Family::V6 ? AF_INET6 : AF_UNSPEC;
    // Left at 0, the type makes the resolver list an address once per socket type, raw ones
    // included; the loop below drops those.
    if (!request.anyKind)
        hints.ai_socktype = request.kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = request.protocol;
    hints.ai_flags = (request.passive ? AI_PASSIVE : 0) | (request.canonicalName ? AI_CANONNAME : 0)
        | (request.numericHost ? AI_NUMERICHOST : 0) | (request.numericService ? AI_NUMERICSERV : 0)
        | (request.addressConfig ? AI_ADDRCONFIG : 0);
    addrinfo* list = nullptr;
    int status = ::getaddrinfo(node, service, &hints, &list);
    if (status != 0)
        return Fail(ErrorFromLookup(status));
    found.clear();
    // getaddrinfo puts the canonical name in the first entry only.
    canonicalName = list->ai_canonname ? list->ai_canonname : "";
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        FoundAddress address;
        if (entry->ai_socktype != SOCK_STREAM && entry->ai_socktype != SOCK_DGRAM)
            continue;
        address.kind = entry->ai_socktype == SOCK_STREAM ? Kind::Stream : Kind::Datagram;
        address.protocol = entry->ai_protocol;
        // The length is checked before the cast, so that a short record is not read past its end.
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            address.family = Family::V4;
            FromAddress(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr), &address.v4);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto& v6 = *reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address.family = Family::V6;
            std::memcpy(address.v6.address.data(), v6.sin6_addr.s6_addr, address.v6.address.size());
            address.v6.port = v6.sin6_port;
            address.v6.flowInfo = ntohl(v6.sin6_flowinfo);
            address.v6.scopeId = v6.sin6_scope_id;
        } else {
            continue;
        }
        found.push_back(address);
    }
    ::freeaddrinfo(list);
    return found.empty() ? Fail(WSANO_DATA) : 0;
}

// The IPv4 lookup behind RealGetHostByName. Asking for stream sockets alone keeps the resolver
// from listing each address once per socket type.
int LookUpHost(const char* name, HostAddresses& result)
{
    if (IsReservedInvalidName(name))
        return Fail(WSAHOST_NOT_FOUND);
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(name, nullptr, &hints, &found);
    if (status != 0)
        return Fail(ErrorFromLookup(status));
    result = {};
    result.canonicalName = found->ai_canonname ? found->ai_canonname : name;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        auto address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        // Repeated addresses are dropped, and the rest keep the resolver's order.
        if (std::find(result.addresses.begin(), result.addresses.end(), address) == result.addresses.end())
            result.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return result.addresses.empty() ? Fail(WSANO_DATA) : 0;
}

int HostName(char* buffer, std::size_t length)
{
    // POSIX lets gethostname cut a long name without ending it, so the terminator is looked for; a
    // name that does not fit fails with WSAEFAULT.
    if (::gethostname(buffer, length) < 0 || std::memchr(buffer, '\0', length) == nullptr)
        return Fail(WSAEFAULT);
    return 0;
}

bool ParseDotted(const char* text, std::uint32_t* address)
{
    ::in_addr parsed {};
    // inet_aton takes short, octal and hexadecimal forms too: "127.1" gives 127.0.0.1.
    // ParseDottedQuad is the strict one.
    if (::inet_aton(text, &parsed) == 0)
        return false;
    *address = parsed.s_addr;
    return true;
}

std::string FormatDotted(std::uint32_t address)
{
    ::in_addr value { address };
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

std::string FormatAddress6(const std::array<std::uint8_t, 16>& address)
{
    ::in6_addr value {};
    std::memcpy(value.s6_addr, address.data(), address.size());
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &value, text, sizeof text);
    return text;
}

bool ParseAddress6(const char* text, std::array<std::uint8_t, 16>* address)
{
    ::in6_addr parsed {};
    // inet_pton gives 0 for malformed text and -1 for an unknown family, so only 1 is success. A
    // scope suffix such as "%eth0" is refused.
    if (::inet_pton(AF_INET6, text, &parsed) != 1)
        return false;
    std::memcpy(address->data(), parsed.s6_addr, address->size());
    return true;
}

bool ParseDottedQuad(const char* text, std::uint32_t* address)
{
    ::in_addr parsed {};
    // Insists on four decimal parts, so "127.1" fails here.
    if (::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    *address = parsed.s_addr;
    return true;
}

// The soft limit on open descriptors; 1024 stands in when it cannot be read or there is none.
long DescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) < 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    return static_cast<long>(limit.rlim_cur);
}

} // namespace winsock::posix
