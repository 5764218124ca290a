/*
 * Carries out the Winsock-style calls over the posix functions and gathers them in a table that
 * GetSocketCalls hands out and SetSocketCalls replaces. A call on a socket first gets its
 * OpenSocket record through Find, then checks its arguments, then goes to the system or to the
 * record's TLS stream or read-ahead. RealStartup must have succeeded before, because Find refuses
 * while the count is 0. The record also tracks connecting, listening and blocking mode, so that a
 * watcher can be started in the right phase at any time. Connection errors met while sending or
 * receiving are passed to the watcher.
 */
#include "sockets/SocketCalls.h"

#include "sockets/private/AsyncLookup.h"
#include "sockets/private/OpenSocket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The real sockets library: its started state, the sockets it opened, and
// the checks and conversions between the contract's records and the POSIX
// side.

namespace winsock {

namespace {

// Nothing locks the map, so uses of it must not overlap; only the count is made for several
// threads.
struct Library {
    // Read by the look-ups on the library's threads as well.
    std::atomic<int> startups = 0;
    // Inserting into an unordered_map does not move its elements, and watchers depend on that:
    // they are given a pointer to their record's `ahead`. A watcher must therefore go before its
    // record does.
    std::unordered_map<SOCKET, OpenSocket> sockets;
};

Library& TheLibrary()
{
    // Never destroyed: its notifiers must not outlive the toolkit at exit.
    static Library& library = *new Library;
    return library;
}

int Fail(int error)
{
    WSASetLastError(error);
    return SOCKET_ERROR;
}

// Sets the error itself, so a caller only has to return its own failure value.
bool Started()
{
    if (TheLibrary().startups > 0)
        return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

// The library's record of a socket it opened, or null (and the last error
// set) for anything else.
OpenSocket* Find(SOCKET s)
{
    // Asked first, so that after the last cleanup the error is WSANOTINITIALISED and not
    // WSAENOTSOCK.
    if (!Started())
        return nullptr;
    auto found = TheLibrary().sockets.find(s);
    if (found == TheLibrary().sockets.end()) {
        WSASetLastError(WSAENOTSOCK);
        return nullptr;
    }
    // The pointer holds until the socket is closed or the last cleanup empties the map.
    return &found->second;
}

// Unlike Find this never touches the last error, so Transmit can look for the watcher after a
// failed send and still read why it failed.
SocketWatcher* WatcherOf(SOCKET s)
{
    auto found = TheLibrary().sockets.find(s);
    return found == TheLibrary().sockets.end() ? nullptr : found->second.watcher.get();
}

bool ToEndpoint(const sockaddr* name, int namelen, posix::Endpoint& endpoint)
{
    // The size is cast to int so that a negative length is refused; compared as unsigned it would
    // look huge and pass.
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        WSASetLastError(WSAEFAULT);
        return false;
    }
    sockaddr_in address;
    // Copied out because the caller's record need not be aligned for a sockaddr_in.
    std::memcpy(&address, name, sizeof address);
    if (address.sin_family != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return false;
    }
    endpoint = { address.sin_addr.s_addr, address.sin_port };
    return true;
}

// An IPv6 address record: true, and the endpoint filled, for one that is
// whole.
bool IsEndpoint6(const sockaddr* name, int namelen, posix::Endpoint6& endpoint)
{
    // False is not an error yet and sets none: the caller goes on to ToEndpoint, which names the
    // fault. An IPv6 record cut to 20 bytes passes the length test there (16) and fails with
    // WSAEAFNOSUPPORT.
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in6)) || name->sa_family != AF_INET6)
        return false;
    sockaddr_in6 address;
    std::memcpy(&address, name, sizeof address);
    std::memcpy(endpoint.address.data(), address.sin6_addr.s6_addr, endpoint.address.size());
    endpoint.port = address.sin6_port;
    endpoint.flowInfo = address.sin6_flowinfo;
    endpoint.scopeId = address.sin6_scope_id;
    return true;
}

// An address record the caller gives to be filled must hold an address of
// the family.
bool CanHoldAddress(const sockaddr* name, const int* namelen, posix::Family family = posix::Family::V4)
{
    const int size = family == posix::Family::V6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // A null name means that no address is wanted, and then the length does not matter. A name
    // without a length is refused.
    if (name && (!namelen || *namelen < size)) {
        WSASetLastError(WSAEFAULT);
        return false;
    }
    return true;
}

// Writes without checking the size, so CanHoldAddress must have passed first; it also guarantees a
// length pointer whenever there is a name.
void FillAddress(const posix::Endpoint& endpoint, sockaddr* name, int* namelen)
{
    if (!name)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    std::memcpy(name, &address, sizeof address);
    *namelen = sizeof address;
}

void FillAddress(const posix::AnyEndpoint& endpoint, sockaddr* name, int* namelen)
{
    // The IPv4 version handles a null name too, so both cases go there.
    if (!name || endpoint.family != posix::Family::V6) {
        FillAddress(endpoint.v4, name, namelen);
        return;
    }
    sockaddr_in6 address {};
    address.sin6_family = AF_INET6;
    address.sin6_port = endpoint.v6.port;
    address.sin6_flowinfo = endpoint.v6.flowInfo;
    std::memcpy(address.sin6_addr.s6_addr, endpoint.v6.address.data(), sizeof address.sin6_addr.s6_addr);
    address.sin6_scope_id = endpoint.v6.scopeId;
    std::memcpy(name, &address, sizeof address);
    *namelen = sizeof address;
}

bool ToMessageFlags(int flags, posix::MessageFlags& result)
{
    // Any bit beyond these three is refused, so an unsupported flag fails loudly and is not
    // dropped.
    if (flags & ~(MSG_OOB | MSG_PEEK | MSG_DONTROUTE)) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    // The values are given by position, so their order must follow the members of
    // posix::MessageFlags. The member dontWait is not named and keeps its default.
    result = { (flags & MSG_OOB) != 0, (flags & MSG_PEEK) != 0, (flags & MSG_DONTROUTE) != 0 };
    return true;
}

bool ValidBuffer(const char* buf, int len)
{
    // A null buffer is fine with length 0, which lets an empty datagram be sent.
    if (len < 0 || (!buf && len > 0)) {
        WSASetLastError(WSAEFAULT);
        return false;
    }
    return true;
}

// Errors after which the connection is gone. The kernel reports such an
// error once, to whichever call asks first, so it is remembered for FD_CLOSE.
bool BreaksConnection(int error)
{
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAETIMEDOUT:
    case WSAENETRESET:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
        return true;
    default:
        return false;
    }
}

// Reads the last error, so it has to follow the failed call directly. A null watcher is allowed.
void NoteFailure(SocketWatcher* watcher)
{
    if (watcher && BreaksConnection(WSAGetLastError()))
        watcher->NoteConnectionError(WSAGetLastError());
}

void CopyText(char* target, std::size_t size, const char* text)
{
    // strncpy adds no terminator when the text fills the space, hence the zero written after it.
    // The size must be at least 1; longer text is cut.
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

// Returns its error code directly and leaves the last error alone.
int RealStartup(WORD wVersionRequested, WSADATA* lpWSAData)
{
    if (!lpWSAData)
        return WSAEFAULT;
    // The major version is in the low byte, the minor in the high one: 0x0101 is 1.1 and 0x0001 is
    // 1.0.
    int major = wVersionRequested & 0xFF;
    int minor = (wVersionRequested >> 8) & 0xFF;
    // Filled in before the version check, so a refused caller can still read which version is
    // offered.
    lpWSAData->wVersion = WINSOCK_VERSION;
    lpWSAData->wHighVersion = WINSOCK_VERSION;
    // Versions below 1.1 are refused; higher requests are accepted and get WINSOCK_VERSION.
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    CopyText(lpWSAData->szDescription, sizeof lpWSAData->szDescription, "TarnLink sockets over POSIX");
    CopyText(lpWSAData->szSystemStatus, sizeof lpWSAData->szSystemStatus, "Running");
    // The field has 16 bits, so a larger descriptor limit is capped at 65535 and does not wrap
    // round.
    lpWSAData->iMaxSockets = static_cast<unsigned short>(std::min(posix::DescriptorLimit(), 0xFFFFL));
    // The largest payload of a UDP datagram over IPv4: 65535 less 20 bytes of IP header and 8 of
    // UDP header.
    lpWSAData->iMaxUdpDg = 65507;
    lpWSAData->lpVendorInfo = nullptr;
    // Counted only on success, so each successful startup needs one cleanup.
    ++TheLibrary().startups;
    return 0;
}

int RealCleanup()
{
    Library& library = TheLibrary();
    if (library.startups == 0)
        return Fail(WSANOTINITIALISED);
    // Startups nest: after two of them the first cleanup only lowers the count, and the second
    // closes the sockets still open.
    if (--library.startups == 0) {
        for (auto& [s, open] : library.sockets) {
            // Watcher and handshake use the descriptor, so they end before it is closed.
            open.watcher.reset();
            open.handshake.reset();
            posix::Close(s);
        }
        library.sockets.clear();
    }
    return 0;
}

SOCKET RealSocket(int af, int type, int protocol)
{
    if (!Started())
        return INVALID_SOCKET;
    if (af != AF_INET && af != AF_INET6)
        return Fail(WSAEAFNOSUPPORT);
    if (type != SOCK_STREAM && type != SOCK_DGRAM)
        return Fail(WSAESOCKTNOSUPPORT);
    posix::Kind kind = type == SOCK_STREAM ? posix::Kind::Stream : posix::Kind::Datagram;
    // The protocol may be 0 or the one that belongs to the type. Open is then given 0, which
    // selects that same protocol.
    if (protocol != 0 && protocol != (kind == posix::Kind::Stream ? IPPROTO_TCP : IPPROTO_UDP))
        return Fail(WSAEPROTONOSUPPORT);
    // The descriptor itself serves as the SOCKET value, so it goes to the posix functions without
    // translation.
    SOCKET s = posix::Open(kind, 0, af == AF_INET6 ? posix::Family::V6 : posix::Family::V4);
    if (s < 0)
        return INVALID_SOCKET;
    // Assigned over whatever the map holds under this number, so a reused descriptor starts with a
    // fresh record.
    TheLibrary().sockets[s] = OpenSocket(kind, false);
    return s;
}

int RealConnect(SOCKET s, const sockaddr* name, int namelen)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    int result;
    posix::Endpoint6 to6;
    // IPv6 is tried first; anything else goes to ToEndpoint, which accepts IPv4 or sets the error.
    if (IsEndpoint6(name, namelen, to6)) {
        result = posix::Connect(s, to6);
    } else {
        posix::Endpoint to;
        if (!ToEndpoint(name, namelen, to))
            return SOCKET_ERROR;
        result = posix::Connect(s, to);
    }
    if (result == 0)
        open->connected = true;
    // The last error is looked at only after a failure, since a success does not clear it. The
    // flag lets RealSelect notice the end of the attempt and RealAsyncSelect begin in the
    // connecting phase.
    open->connecting = result != 0 && WSAGetLastError() == WSAEWOULDBLOCK;
    // A watched socket does not block: the attempt goes on and ends in
    // FD_CONNECT.
    if (open->watcher && (result == 0 || WSAGetLastError() == WSAEWOULDBLOCK))
        open->watcher->ConnectStarted();
    return result;
}

int RealBind(SOCKET s, const sockaddr* name, int namelen)
{
    if (!Find(s))
        return SOCKET_ERROR;
    posix::Endpoint6 at6;
    if (IsEndpoint6(name, namelen, at6))
        return posix::Bind(s, at6);
    posix::Endpoint at;
    if (!ToEndpoint(name, namelen, at))
        return SOCKET_ERROR;
    return posix::Bind(s, at);
}

int RealListen(SOCKET s, int backlog)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    int result = posix::Listen(s, backlog);
    // Remembered for a watcher that comes later: RealAsyncSelect then starts it in the listening
    // phase.
    if (result == 0)
        open->listening = true;
    if (result == 0 && open->watcher)
        open->watcher->ListenStarted();
    return result;
}

SOCKET RealAccept(SOCKET s, sockaddr* addr, int* addrlen)
{
    OpenSocket* open = Find(s);
    posix::Family family = posix::Family::V4;
    // The caller's buffer is checked before anything is accepted; afterwards a connection would
    // already be taken and lost with the error. The family decides the size needed and is asked
    // for only when an address is wanted.
    if (!open || (addr && posix::SocketFamily(s, &family) < 0) || !CanHoldAddress(addr, addrlen, family))
        return INVALID_SOCKET;
    SocketWatcher* listener = open->watcher.get();
    posix::AnyEndpoint from;
    // A connection from a watched listener is watched too, and a watched socket must not block, so
    // it is made non-blocking from the start.
    SOCKET accepted = posix::Accept(s, &from, listener != nullptr);
    // Told whether or not a connection came, since the application has answered the notice either
    // way.
    if (listener)
        listener->Accepted();
    if (accepted < 0)
        return INVALID_SOCKET;
    // The record is in place before its watcher, which keeps its read-ahead.
    OpenSocket& record = TheLibrary().sockets[accepted];
    record = OpenSocket(posix::Kind::Stream, true);
    // Mirrors the mode that Accept gave the descriptor; SetNonBlocking trusts this flag and skips
    // the system call when it matches.
    record.nonBlocking = listener != nullptr;
    // The new watcher takes over the listener's window, message and events, and starts as
    // connected.
    if (listener)
        record.watcher = std::make_unique<SocketWatcher>(accepted, posix::Kind::Stream, listener->Window(),
            listener->Message(), listener->Events(), SocketWatcher::Phase::Connected, &record.ahead);
    FillAddress(from, addr, addrlen);
    return accepted;
}

int RealGetSockName(SOCKET s, sockaddr* name, int* namelen)
{
    posix::AnyEndpoint at;
    if (!Find(s))
        return SOCKET_ERROR;
    if (!name)
        return Fail(WSAEFAULT);
    // The size needed depends on the family, which is known only once the address has been read.
    if (posix::LocalEndpoint(s, &at) < 0 || !CanHoldAddress(name, namelen, at.family))
        return SOCKET_ERROR;
    FillAddress(at, name, namelen);
    return 0;
}

int RealGetPeerName(SOCKET s, sockaddr* name, int* namelen)
{
    posix::AnyEndpoint at;
    if (!Find(s))
        return SOCKET_ERROR;
    if (!name || !namelen)
        return Fail(WSAEFAULT);
    // A socket without a peer fails in PeerEndpoint, with WSAENOTCONN, before the buffer's size is
    // looked at.
    if (posix::PeerEndpoint(s, &at) < 0 || !CanHoldAddress(name, namelen, at.family))
        return SOCKET_ERROR;
    FillAddress(at, name, namelen);
    return 0;
}

// The sending path past any TLS stream, for RealSend and RealSendTo. The socket must have been
// looked up already; a null target means the connected peer.
int Transmit(SOCKET s, const char* buf, int len, int flags, const posix::Endpoint* to)
{
    posix::MessageFlags messageFlags;
    if (!ValidBuffer(buf, len) || !ToMessageFlags(flags, messageFlags))
        return SOCKET_ERROR;
    long sent = posix::Send(s, buf, static_cast<std::size_t>(len), messageFlags, to);
    if (sent < 0) {
        SocketWatcher* watcher = WatcherOf(s);
        NoteFailure(watcher);
        // WSAEWOULDBLOCK is not among the codes that break a connection, so NoteFailure has done
        // nothing in this case and the last error still stands.
        if (watcher && WSAGetLastError() == WSAEWOULDBLOCK)
            watcher->SendBlocked();
        return SOCKET_ERROR;
    }
    // At most len bytes are sent, so the count fits an int.
    return static_cast<int>(sent);
}

int RealSend(SOCKET s, const char* buf, int len, int flags)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    // Urgent data goes beside the TLS stream, as it always goes.
    if (!open->tls || (flags & MSG_OOB)) {
        const int sent = Transmit(s, buf, len, flags, nullptr);
        // Only ordinary bytes on a plain stream count for afterReply; urgent ones are not part of
        // the stream, and bytes under TLS come too late for it.
        if (sent > 0 && !open->tls && !(flags & MSG_OOB))
            open->afterReply.Sent();
        return sent;
    }
    // On the TLS path the flags are parsed only to refuse unknown ones; Write does not get them.
    posix::MessageFlags messageFlags;
    if (!ValidBuffer(buf, len) || !ToMessageFlags(flags, messageFlags))
        return SOCKET_ERROR;
    // While the socket is held, TLS accepts nothing to send; Receive answers ordinary reads with
    // WSAEWOULDBLOCK in the same state.
    if (open->held)
        return Fail(WSAENOTCONN);
    long sent = open->tls->Write(s, buf, static_cast<std::size_t>(len));
    SocketWatcher* watcher = open->watcher.get();
    if (sent < 0) {
        NoteFailure(watcher);
        if (watcher && WSAGetLastError() == WSAEWOULDBLOCK)
            watcher->SendBlocked();
        return SOCKET_ERROR;
    }
    // The write has succeeded for the application, which will not repeat it, but the stream may
    // still hold output that the system did not take. The watcher has to know, so that it gets
    // sent.
    if (watcher && open->tls->OutputPending())
        watcher->OutputWaiting();
    return static_cast<int>(sent);
}

// Always needs a target, and an IPv4 one: a null address fails with WSAEFAULT in ToEndpoint, even
// on a connected socket.
int RealSendTo(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen)
{
    posix::Endpoint target;
    if (!Find(s) || !ToEndpoint(to, tolen, target))
        return SOCKET_ERROR;
    return Transmit(s, buf, len, flags, &target);
}

// Picks the source of the bytes in a fixed order: an urgent byte the watcher already holds, then
// nothing at all while the socket is held, then the TLS stream or bytes read ahead, and last the
// system. Reading from the system while bytes are kept here would hand them out in the wrong
// order.
int Receive(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    OpenSocket* open = Find(s);
    posix::MessageFlags messageFlags;
    if (!open || !ValidBuffer(buf, len) || !ToMessageFlags(flags, messageFlags) || !CanHoldAddress(from, fromlen))
        return SOCKET_ERROR;
    SocketWatcher* watcher = open->watcher.get();
    int result;
    // One byte is written, so the length must be above 0. If the watcher holds no urgent byte, the
    // request falls through to the system.
    if (messageFlags.outOfBand && watcher && len > 0 && watcher->TakeUrgent(buf, messageFlags.peek)) {
        result = 1;
    } else if (!messageFlags.outOfBand && open->held) {
        result = Fail(WSAEWOULDBLOCK);
    } else if (!messageFlags.outOfBand && len > 0 && (open->tls || !open->ahead.IsEmpty())) {
        // Read may return bytes kept here and meet an error while fetching more. The bytes are
        // delivered now, and the error is kept by the watcher for later.
        int laterError = 0;
        result = static_cast<int>(open->ahead.Read(s, buf, static_cast<std::size_t>(len), messageFlags, &laterError));
        if (watcher && BreaksConnection(laterError))
            watcher->NoteConnectionError(laterError);
        // A stream's reads name no sender.
        FillAddress(posix::Endpoint {}, from, fromlen);
    } else {
        posix::Endpoint peer;
        long got = posix::Receive(s, buf, static_cast<std::size_t>(len), messageFlags, from ? &peer : nullptr);
        // A length is never above what an int holds, so neither is the count.
        result = static_cast<int>(got);
        if (got < 0) {
            // Zero bytes mean the end only on a stream and only if some were asked for; an empty
            // datagram or a read of length 0 must not bring back the old error.
            NoteFailure(watcher);
        } else if (got == 0 && len > 0 && watcher && watcher->ConnectionError() != 0
            && open->kind == posix::Kind::Stream) {
            // The kernel told the error once; the end of a broken connection
            // keeps saying it.
            result = Fail(watcher->ConnectionError());
        } else {
            FillAddress(peer, from, fromlen);
        }
    }
    // Told after every read, failed ones included, but only once the result is settled.
    if (watcher)
        watcher->Received();
    return result;
}

// What the application took of a plain stream, counted for the start of
// TLS.
int NotePlainRead(SOCKET s, const char* buf, int got, int flags)
{
    // Peeked bytes will be read again and would count twice; urgent bytes are not part of the
    // stream.
    if (got <= 0 || (flags & (MSG_PEEK | MSG_OOB)))
        return got;
    // The record is looked up anew because Receive returns only a count. Once TLS is on, its
    // decrypted bytes no longer concern afterReply.
    auto found = TheLibrary().sockets.find(s);
    if (found != TheLibrary().sockets.end() && !found->second.tls)
        found->second.afterReply.Read(buf, static_cast<std::size_t>(got));
    return got;
}

int RealRecv(SOCKET s, char* buf, int len, int flags)
{
    return NotePlainRead(s, buf, Receive(s, buf, len, flags, nullptr, nullptr), flags);
}

int RealRecvFrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    return NotePlainRead(s, buf, Receive(s, buf, len, flags, from, fromlen), flags);
}

int RealShutdown(SOCKET s, int how)
{
    if (!Find(s))
        return SOCKET_ERROR;
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH)
        return Fail(WSAEINVAL);
    posix::Direction direction = how == SD_RECEIVE ? posix::Direction::Receive
        : how == SD_SEND                           ? posix::Direction::Send
                                                   : posix::Direction::Both;
    return posix::Shutdown(s, direction);
}

int RealSetSockOpt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    if (level == IPPROTO_IPV6) {
        if (optname != IPV6_V6ONLY)
            return Fail(WSAENOPROTOOPT);
        // A longer value is accepted, and only its first int is used. It is copied out because a
        // char pointer promises no alignment.
        if (!optval || optlen < static_cast<int>(sizeof(int)))
            return Fail(WSAEFAULT);
        int value;
        std::memcpy(&value, optval, sizeof value);
        return posix::SetSwitch(s, posix::Switch::V6Only, value != 0);
    }
    if (level != SOL_SOCKET)
        return Fail(WSAEINVAL);
    switch (optname) {
    case SO_LINGER: {
        if (!optval || optlen < static_cast<int>(sizeof(linger)))
            return Fail(WSAEFAULT);
        linger value;
        std::memcpy(&value, optval, sizeof value);
        int result = posix::SetLinger(s, value.l_onoff != 0, value.l_linger);
        // Lingering for 0 seconds makes close reset the connection. It is noted only if the system
        // accepted it, and RealCloseSocket then skips the end of TLS.
        if (result == 0)
            open->abortiveClose = value.l_onoff != 0 && value.l_linger == 0;
        return result;
    }
    case SO_REUSEADDR:
    case SO_KEEPALIVE:
    case SO_OOBINLINE: {
        if (!optval || optlen < static_cast<int>(sizeof(int)))
            return Fail(WSAEFAULT);
        int value;
        std::memcpy(&value, optval, sizeof value);
        posix::Switch option = optname == SO_REUSEADDR ? posix::Switch::ReuseAddress
            : optname == SO_KEEPALIVE                  ? posix::Switch::KeepAlive
                                                       : posix::Switch::OutOfBandInline;
        return posix::SetSwitch(s, option, value != 0);
    }
    default:
        return Fail(WSAENOPROTOOPT);
    }
}

int RealCloseSocket(SOCKET s)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    // The watcher goes before the descriptor, so that nothing watches a
    // number the system may hand out again.
    open->watcher.reset();
    // A reset says no goodbye, and waits for nothing.
    if (open->tls && !open->abortiveClose)
        EndTls(s, *open->tls);
    // Erased before the close: once closed, the number can be given to a new socket, whose record
    // must not be hit. `open` is not valid after this, and the record is gone even if the close
    // fails.
    TheLibrary().sockets.erase(s);
    return posix::Close(s);
}

// Sets the descriptor's mode unless it is in that mode already.
int SetNonBlocking(SOCKET s, OpenSocket& open, bool on)
{
    if (open.nonBlocking == on)
        return 0;
    if (posix::SetNonBlocking(s, on) < 0)
        return SOCKET_ERROR;
    // Recorded only after the system agreed, so that a failed change is tried again the next time.
    open.nonBlocking = on;
    return 0;
}

int RealIoctlSocket(SOCKET s, long cmd, u_long* argp)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    if (!argp)
        return Fail(WSAEFAULT);
    if (cmd == FIONBIO) {
        // A held socket has no new watcher yet, only the request that RealAsyncSelect stored; if
        // it names events, it counts as watched. Such a socket may not go back to blocking.
        bool watched = open->watcher || (open->held && open->heldWatch.events != 0);
        if (*argp == 0 && watched)
            return Fail(WSAEINVAL);
        return SetNonBlocking(s, *open, *argp != 0);
    }
    std::size_t queued = 0;
    if (cmd == FIONREAD) {
        // A watched stream has its bytes taken into the read-ahead, so the system's count would
        // miss them. While held it says 0, in line with Receive, which gives nothing then.
        if (open->watcher && open->kind == posix::Kind::Stream)
            queued = open->held ? 0 : open->ahead.Available();
        else if (posix::QueuedToReceive(s, &queued) < 0)
            return SOCKET_ERROR;
    } else if (cmd == FIONWRITE) {
        if (posix::QueuedToSend(s, &queued) < 0)
            return SOCKET_ERROR;
    } else {
        return Fail(WSAEINVAL);
    }
    *argp = static_cast<u_long>(queued);
    return 0;
}

// Ignores the first argument, merges the three sets into one poll and then cuts each set down to
// its ready sockets. On failure the sets are left as they were.
int RealSelect(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout)
{
    if (!Started())
        return SOCKET_ERROR;
    std::vector<posix::PollItem> items;
    // A socket named in several sets becomes one item with several wishes; the member pointer says
    // which wish this set stands for.
    auto gather = [&](fd_set* set, bool posix::PollItem::*want) {
        if (!set)
            return true;
        // Checked before the array is read, since a count above the capacity would lead past its
        // end.
        if (set->fd_count > fd_set::capacity) {
            WSASetLastError(WSAEINVAL);
            return false;
        }
        for (u_int i = 0; i < set->fd_count; ++i) {
            SOCKET s = set->fd_array[i];
            if (!Find(s))
                return false;
            auto item = std::find_if(items.begin(), items.end(), [s](const auto& it) { return it.fd == s; });
            if (item == items.end())
                item = items.insert(items.end(), posix::PollItem { .fd = s });
            (*item).*want = true;
        }
        return true;
    };
    if (!gather(readfds, &posix::PollItem::wantRead) || !gather(writefds, &posix::PollItem::wantWrite)
        || !gather(exceptfds, &posix::PollItem::wantUrgent))
        return SOCKET_ERROR;
    // With no socket to wait for this is an error, not a way to sleep.
    if (items.empty())
        return Fail(WSAEINVAL);
    // A null timeout waits without limit.
    int timeoutMs = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return Fail(WSAEINVAL);
        // Microseconds are rounded up, so a tiny wait does not become a mere look: 1 µs gives (1 +
        // 999) / 1000 = 1 ms, and 1 s with 500000 µs gives 1500 ms.
        long long ms = timeout->tv_sec * 1000LL + (timeout->tv_usec + 999) / 1000;
        // Capped at the largest int, about 24.8 days, because a conversion that overflowed could
        // turn negative and mean no limit.
        timeoutMs = static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
    }
    // Bytes read ahead are there to read now, whatever the system says.
    auto readAhead = [](const posix::PollItem& item) {
        return item.wantRead && !TheLibrary().sockets.at(item.fd).ahead.IsEmpty();
    };
    // poll still runs, with no wait, so that the other sockets' states are reported too.
    if (std::any_of(items.begin(), items.end(), readAhead))
        timeoutMs = 0;
    if (posix::Poll(items, timeoutMs) < 0)
        return SOCKET_ERROR;
    for (posix::PollItem& item : items) {
        item.readable = item.readable || readAhead(item);
        // A connect under way is done once the socket is writable: writable
        // without an error, it has connected; a failed one is not writable.
        OpenSocket& open = TheLibrary().sockets.at(item.fd);
        if (item.wantWrite && open.connecting && !open.connected) {
            item.writable = item.writable && !item.broken;
            if (item.writable) {
                // Noted here because a connect without a watcher has no other call that tells of
                // its success.
                open.connected = true;
                open.connecting = false;
            }
        }
    }
    // Counts entries over all sets: a socket ready to read and to write adds 2, where posix::Poll
    // counts it once.
    int ready = 0;
    auto keepReady = [&](fd_set* set, bool posix::PollItem::*is) {
        if (!set)
            return;
        // Packs the ready sockets to the front in their order: 5, 7, 9 with 7 idle becomes 5, 9
        // and a count of 2. `kept` never passes i, so no unread entry is overwritten.
        u_int kept = 0;
        for (u_int i = 0; i < set->fd_count; ++i) {
            SOCKET s = set->fd_array[i];
            // Always finds one, because gather made an item for each socket in the sets.
            auto item = std::find_if(items.begin(), items.end(), [s](const auto& it) { return it.fd == s; });
            if ((*item).*is)
                set->fd_array[kept++] = s;
        }
        set->fd_count = kept;
        ready += static_cast<int>(kept);
    };
    keepReady(readfds, &posix::PollItem::readable);
    keepReady(writefds, &posix::PollItem::writable);
    keepReady(exceptfds, &posix::PollItem::urgent);
    return ready;
}

// Replaces the socket's watcher with one for the new window, message and events; with no events
// the watching just ends. The main work is finding the phase the new watcher has to start in.
int RealAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent)
{
    OpenSocket* open = Find(s);
    if (!open)
        return SOCKET_ERROR;
    if (!SocketWatcher::CanWatch())
        return Fail(WSASYSNOTREADY);
    // Done even when the events are 0, so ending the watch leaves the socket non-blocking until
    // FIONBIO changes it.
    if (SetNonBlocking(s, *open, true) < 0)
        return SOCKET_ERROR;
    if (open->held) {
        // A held socket gets no watcher now; the request is only stored, and a later one
        // overwrites it.
        open->heldWatch = { hWnd, wMsg, lEvent };
        return 0;
    }
    using Phase = SocketWatcher::Phase;
    Phase phase = Phase::Idle;
    if (open->watcher) {
        // The old watcher may have seen a connect end since the record was last set. What it knows
        // is saved before it goes, because its successor knows only the phase it is given.
        phase = open->watcher->CurrentPhase();
        open->connected = open->connected || phase == Phase::Connected;
        open->connecting = open->connecting && phase == Phase::Connecting;
    }
    // A connection never listens, nor does a datagram socket.
    if (open->connected || open->kind == posix::Kind::Datagram)
        phase = Phase::Connected;
    else if (open->listening)
        phase = Phase::Listening;
    else if (open->connecting)
        // A connect started before the watching: FD_CONNECT tells its end.
        phase = Phase::Connecting;
    else if (phase != Phase::Connecting)
        phase = Phase::Idle;
    // Ended before the next one is built; a plain assignment would build the new one first, and
    // for a moment two would watch the same descriptor.
    open->watcher.reset();
    // Only streams are given the read-ahead; a datagram's watcher gets null.
    if (lEvent != 0)
        open->watcher = std::make_unique<SocketWatcher>(
            s, open->kind, hWnd, wMsg, lEvent, phase, open->kind == posix::Kind::Stream ? &open->ahead : nullptr);
    return 0;
}

// The entry gethostbyname hands out, one per thread.
struct HostEntry {
    std::string name;
    std::vector<std::array<char, 4>> addresses;
    std::vector<char*> addressList;
    char* noAliases[1] = { nullptr };
    // Its pointers lead into the members above, so those must not change while a caller still uses
    // the entry.
    hostent entry {};
};

hostent* RealGetHostByName(const char* name)
{
    if (!Started())
        return nullptr;
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    posix::HostAddresses found;
    if (posix::LookUpHost(name, found) < 0)
        return nullptr;
    // The next successful call on the same thread overwrites the entry; a failed lookup returns
    // earlier and leaves it intact.
    thread_local HostEntry host;
    host.name = found.canonicalName;
    host.addresses.clear();
    for (std::uint32_t address : found.addresses) {
        std::array<char, 4> bytes;
        std::memcpy(bytes.data(), &address, bytes.size());
        host.addresses.push_back(bytes);
    }
    // The pointers are taken only after all addresses are in place, since a growing vector moves
    // its elements. The null at the end closes the list.
    host.addressList.clear();
    for (auto& bytes : host.addresses)
        host.addressList.push_back(bytes.data());
    host.addressList.push_back(nullptr);
    host.entry.h_name = host.name.data();
    host.entry.h_aliases = host.noAliases;
    host.entry.h_addrtype = AF_INET;
    host.entry.h_length = 4;
    host.entry.h_addr_list = host.addressList.data();
    return &host.entry;
}

// One entry of a getaddrinfo list, in one block with its address; the
// first entry's name is a block of its own.
struct AddressEntry {
    // Must stay the first member: RealFreeAddrInfo gets back to the entry from a pointer to this
    // record.
    addrinfo info;
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } address;
};
// Only a standard-layout type guarantees that the entry and its first member share one address.
static_assert(std::is_standard_layout_v<AddressEntry>);

void RealFreeAddrInfo(addrinfo* pAddrInfo)
{
    while (pAddrInfo) {
        // Read before the entry is deleted. A null list is fine, and so is an entry without a
        // name.
        addrinfo* next = pAddrInfo->ai_next;
        delete[] pAddrInfo->ai_canonname;
        // The record is the first member of a standard-layout entry.
        delete reinterpret_cast<AddressEntry*>(pAddrInfo);
        pAddrInfo = next;
    }
}

bool ToLookupRequest(const addrinfo* pHints, posix::LookupRequest& request)
{
    // Without hints the request keeps its defaults.
    if (!pHints)
        return true;
    constexpr int known = AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST | AI_NUMERICSERV | AI_ADDRCONFIG;
    // Only flags, family, type and protocol may be set in the hints. A record that was not zeroed
    // first will usually fail here.
    if ((pHints->ai_flags & ~known) || pHints->ai_addrlen != 0 || pHints->ai_canonname || pHints->ai_addr
        || pHints->ai_next) {
        WSASetLastError(EAI_BADFLAGS);
        return false;
    }
    switch (pHints->ai_family) {
    case AF_UNSPEC:
        request.family = posix::Family::Any;
        break;
    case AF_INET:
        request.family = posix::Family::V4;
        break;
    case AF_INET6:
        request.family = posix::Family::V6;
        break;
    default:
        WSASetLastError(EAI_FAMILY);
        return false;
    }
    if (pHints->ai_socktype != 0 && pHints->ai_socktype != SOCK_STREAM && pHints->ai_socktype != SOCK_DGRAM) {
        WSASetLastError(EAI_SOCKTYPE);
        return false;
    }
    // With type 0 both kinds are wanted; `kind` is still set, to Stream, but LookUpAddresses does
    // not look at it then.
    request.anyKind = pHints->ai_socktype == 0;
    request.kind = pHints->ai_socktype == SOCK_DGRAM ? posix::Kind::Datagram : posix::Kind::Stream;
    request.protocol = pHints->ai_protocol;
    request.passive = pHints->ai_flags & AI_PASSIVE;
    request.canonicalName = pHints->ai_flags & AI_CANONNAME;
    request.numericHost = pHints->ai_flags & AI_NUMERICHOST;
    request.numericService = pHints->ai_flags & AI_NUMERICSERV;
    request.addressConfig = pHints->ai_flags & AI_ADDRCONFIG;
    return true;
}

// Returns the error code itself, which is also left as the last error. The list belongs to the
// caller, who gives it back through RealFreeAddrInfo.
int RealGetAddrInfo(const char* pNodeName, const char* pServiceName, const addrinfo* pHints, addrinfo** ppResult)
{
    // Cleared before any check, so the caller finds null after every failure.
    if (ppResult)
        *ppResult = nullptr;
    if (!Started())
        return WSANOTINITIALISED;
    if (!ppResult || (!pNodeName && !pServiceName)) {
        WSASetLastError(ppResult ? EAI_NONAME : WSAEFAULT);
        return WSAGetLastError();
    }
    posix::LookupRequest request;
    if (!ToLookupRequest(pHints, request))
        return WSAGetLastError();
    std::vector<posix::FoundAddress> found;
    std::string canonicalName;
    if (posix::LookUpAddresses(pNodeName, pServiceName, request, found, canonicalName) < 0)
        return WSAGetLastError();
    addrinfo* first = nullptr;
    // Points at the place where the next entry's address goes, first the head and then the last
    // ai_next, so the list keeps the resolver's order.
    addrinfo** link = &first;
    for (const posix::FoundAddress& address : found) {
        // The braces zero the entry, so the last ai_next is null and ends the list.
        auto* entry = new AddressEntry {};
        addrinfo& info = entry->info;
        info.ai_socktype = address.kind == posix::Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
        info.ai_protocol = address.protocol;
        if (address.family == posix::Family::V6) {
            sockaddr_in6& v6 = entry->address.v6;
            v6.sin6_family = AF_INET6;
            v6.sin6_port = address.v6.port;
            v6.sin6_flowinfo = address.v6.flowInfo;
            std::memcpy(v6.sin6_addr.s6_addr, address.v6.address.data(), sizeof v6.sin6_addr.s6_addr);
            v6.sin6_scope_id = address.v6.scopeId;
            info.ai_family = AF_INET6;
            info.ai_addrlen = sizeof v6;
        } else {
            sockaddr_in& v4 = entry->address.v4;
            v4.sin_family = AF_INET;
            v4.sin_port = address.v4.port;
            v4.sin_addr.s_addr = address.v4.address;
            info.ai_family = AF_INET;
            info.ai_addrlen = sizeof v4;
        }
        info.ai_addr = reinterpret_cast<sockaddr*>(&entry->address);
        // `first` is still null only in the first round, as the link is written at the end of the
        // loop; so just the first entry carries a name.
        if (!first && request.canonicalName) {
            // If the resolver gave no name, the one asked for is used. The reference keeps the
            // temporary string alive until the copy is made.
            const std::string& name = canonicalName.empty() && pNodeName ? std::string(pNodeName) : canonicalName;
            info.ai_canonname = new char[name.size() + 1];
            std::memcpy(info.ai_canonname, name.c_str(), name.size() + 1);
        }
        *link = &info;
        link = &info.ai_next;
    }
    *ppResult = first;
    return 0;
}

int RealGetHostName(char* name, int namelen)
{
    if (!Started())
        return SOCKET_ERROR;
    // A negative length would become a huge one when cast to size_t.
    if (!name || namelen <= 0)
        return Fail(WSAEFAULT);
    return posix::HostName(name, static_cast<std::size_t>(namelen));
}

u_long RealInetAddr(const char* cp)
{
    std::uint32_t address;
    return cp && posix::ParseDotted(cp, &address) ? address : INADDR_NONE;
}

char* RealInetNtoa(in_addr in)
{
    // One buffer per thread, overwritten by the next call there; 15 characters and the terminator
    // just fit.
    thread_local char text[16];
    CopyText(text, sizeof text, posix::FormatDotted(in.s_addr).c_str());
    return text;
}

const char* RealInetNtop(int af, const void* pAddr, char* pStringBuf, std::size_t stringBufSize)
{
    if (af != AF_INET && af != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    if (!pAddr || !pStringBuf) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    std::string text;
    if (af == AF_INET) {
        std::uint32_t address;
        std::memcpy(&address, pAddr, sizeof address);
        text = posix::FormatDotted(address);
    } else {
        std::array<std::uint8_t, 16> address;
        std::memcpy(address.data(), pAddr, address.size());
        text = posix::FormatAddress6(address);
    }
    if (text.size() >= stringBufSize) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    std::memcpy(pStringBuf, text.c_str(), text.size() + 1);
    return pStringBuf;
}

// Gives 1 for success, 0 for text that is not an address and -1 for a bad argument; only -1 comes
// with a last error.
int RealInetPton(int af, const char* pszAddrString, void* pAddrBuf)
{
    if (af != AF_INET && af != AF_INET6) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return -1;
    }
    if (!pszAddrString || !pAddrBuf) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    if (af == AF_INET) {
        std::uint32_t address;
        if (!posix::ParseDottedQuad(pszAddrString, &address))
            return 0;
        std::memcpy(pAddrBuf, &address, sizeof address);
        return 1;
    }
    std::array<std::uint8_t, 16> address;
    if (!posix::ParseAddress6(pszAddrString, &address))
        return 0;
    std::memcpy(pAddrBuf, address.data(), address.size());
    return 1;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

u_short RealHtons(u_short value)
{
    // On a little-endian machine 0x1234 becomes 0x123400 | 0x12, and the cast cuts that to 0x3412.
    // Swapping twice restores the value, so the table uses this function for ntohs as well.
    return kLittleEndian ? static_cast<u_short>((value << 8) | (value >> 8)) : value;
}

u_long RealHtonl(u_long value)
{
    // u_long may have 64 bits; working in 32 lets the shifts to the left drop what goes over the
    // top.
    auto low = static_cast<std::uint32_t>(value);
    if (!kLittleEndian)
        return low;
    // For 0x01020304 the four parts are 0x04000000, 0x00030000, 0x0200 and 0x01, together
    // 0x04030201.
    return (low << 24) | ((low & 0xFF00) << 8) | ((low >> 8) & 0xFF00) | (low >> 24);
}

// Designated initialisers must follow the order in which SocketCalls declares its members, so a
// new call goes in at its declared place.
constexpr SocketCalls kRealCalls = {
    .WSAStartup = RealStartup,
    .WSACleanup = RealCleanup,
    .socket = RealSocket,
    .connect = RealConnect,
    .bind = RealBind,
    .listen = RealListen,
    .accept = RealAccept,
    .getsockname = RealGetSockName,
    .getpeername = RealGetPeerName,
    .send = RealSend,
    .recv = RealRecv,
    .sendto = RealSendTo,
    .recvfrom = RealRecvFrom,
    .shutdown = RealShutdown,
    .setsockopt = RealSetSockOpt,
    .closesocket = RealCloseSocket,
    .ioctlsocket = RealIoctlSocket,
    .select = RealSelect,
    .WSAAsyncSelect = RealAsyncSelect,
    .gethostbyname = RealGetHostByName,
    .getaddrinfo = RealGetAddrInfo,
    .freeaddrinfo = RealFreeAddrInfo,
    .WSAAsyncGetAddrInfo = RealAsyncGetAddrInfo,
    .WSACancelAsyncRequest = RealCancelAsyncRequest,
    .gethostname = RealGetHostName,
    .inet_addr = RealInetAddr,
    .inet_ntoa = RealInetNtoa,
    .inet_ntop = RealInetNtop,
    .inet_pton = RealInetPton,
    .htons = RealHtons,
    .htonl = RealHtonl,
    .ntohs = RealHtons,
    .ntohl = RealHtonl,
};

SocketCalls& CurrentCalls()
{
    // A copy, so replacing the calls leaves kRealCalls intact for DefaultSocketCalls. It is set up
    // on first use, which also works during static initialisation.
    static SocketCalls calls = kRealCalls;
    return calls;
}

} // namespace

OpenSocket* FindOpenSocket(SOCKET s)
{
    // Fails as Find does: null, with the last error set.
    return Find(s);
}

const SocketCalls& DefaultSocketCalls()
{
    return kRealCalls;
}

const SocketCalls& GetSocketCalls()
{
    // The reference stays good after SetSocketCalls but then shows the new table; whoever wants to
    // restore the old one has to keep a copy.
    return CurrentCalls();
}

void SetSocketCalls(const SocketCalls& calls)
{
    CurrentCalls() = calls;
}

} // namespace winsock
