#pragma once

// The POSIX side of the sockets library, behind names that clash with
// nothing: PosixSockets.cpp includes the POSIX headers, whose macros
// (AF_INET, SOL_SOCKET, MSG_OOB ...) would break the contract's constants,
// and nothing else of the library does.
//
// Every function that fails returns -1 and sets the sockets library's last
// error (SocketErrors.h). Calls interrupted by a signal are resumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace winsock::posix {

enum class Kind { Stream, Datagram };
enum class Family { Any, V4, V6 };

// An IPv4 address and port, both in network byte order.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// An IPv6 address and port in network byte order; the flow information and
// the scope in host order.
struct Endpoint6 {
    std::array<std::uint8_t, 16> address {};
    std::uint16_t port = 0;
    std::uint32_t flowInfo = 0;
    std::uint32_t scopeId = 0;
};

// An address of either family, as accept and getsockname find it.
struct AnyEndpoint {
    Family family = Family::V4; // V4: `v4`; V6: `v6`
    Endpoint v4;
    Endpoint6 v6;
};

struct MessageFlags {
    bool outOfBand = false;
    bool peek = false;
    bool dontRoute = false;
    bool dontWait = false;
};

// V6Only: an IPv6 socket that takes IPv6 alone, not IPv4 as well.
enum class Switch { ReuseAddress, KeepAlive, OutOfBandInline, V6Only };
enum class Direction { Receive, Send, Both };

// Opens a close-on-exec socket of the family (IPv4 or IPv6).
int Open(Kind kind, int protocol, Family family = Family::V4);
int Close(int fd);
int SetNonBlocking(int fd, bool on = true);
// The bytes the socket holds to send that the peer has not taken yet.
int QueuedToSend(int fd, std::size_t* bytes);
// The bytes the system holds that a read can take.
int QueuedToReceive(int fd, std::size_t* bytes);

// On a blocking socket, waits until the attempt has ended, through signals.
// On a non-blocking one, fails with WSAEWOULDBLOCK while it goes on.
int Connect(int fd, const Endpoint& to);
int Connect(int fd, const Endpoint6& to);
int Bind(int fd, const Endpoint& at);
int Bind(int fd, const Endpoint6& at);
int Listen(int fd, int backlog);
// The new socket is close-on-exec, and non-blocking when asked.
int Accept(int fd, AnyEndpoint* from, bool nonBlocking);
int LocalEndpoint(int fd, AnyEndpoint* at);
// The peer of a connected socket.
int PeerEndpoint(int fd, AnyEndpoint* at);
// The family of a socket's addresses.
int SocketFamily(int fd, Family* family);

// Sending never raises SIGPIPE. A null `to` sends on the connection.
long Send(int fd, const char* data, std::size_t length, MessageFlags flags, const Endpoint* to);
long Receive(int fd, char* buffer, std::size_t length, MessageFlags flags, Endpoint* from);
int Shutdown(int fd, Direction how);

int SetSwitch(int fd, Switch option, bool on);
int SetLinger(int fd, bool on, int seconds);

struct PollItem {
    int fd = -1;
    bool wantRead = false;
    bool wantWrite = false;
    bool wantUrgent = false;
    bool readable = false;
    bool writable = false;
    bool urgent = false;
    // The socket has an error waiting, or its connection is gone.
    bool broken = false;
};
// Waits until an item is ready or the time-out (milliseconds, negative for
// none) ends; returns the number of ready items.
int Poll(std::span<PollItem> items, int timeoutMs);

// What the notifications need to know of a socket, none of it consuming
// anything but what it says.
enum class ReadState { Data, End, Empty, Broken };
struct ReadProbe {
    ReadState state = ReadState::Empty;
    int error = 0; // for Broken: the connection's error, which the probe consumed
};
// Looks at the head of the receive queue without taking anything from it.
ReadProbe ProbeRead(int fd, Kind kind);
// Whether the socket is connected to a peer (a connection shut down in one
// direction still is).
bool IsConnected(int fd);
// Takes the socket's pending error: 0 after a connect that succeeded.
int TakeError(int fd);
enum class UrgentState { Waiting, None, Broken };
// Whether an urgent byte waits to be read out of band.
UrgentState ProbeUrgent(int fd);

// Looks up the IPv4 addresses of a host name or dotted address.
struct HostAddresses {
    std::string canonicalName;
    std::vector<std::uint32_t> addresses; // network order
};
int LookUpHost(const char* name, HostAddresses& result);

// What LookUpAddresses is asked for, as getaddrinfo's hints say it.
struct LookupRequest {
    Family family = Family::Any;
    bool anyKind = true; // else only `kind`
    Kind kind = Kind::Stream;
    int protocol = 0;
    bool passive = false;
    bool canonicalName = false;
    bool numericHost = false;
    bool numericService = false;
    bool addressConfig = false;
};
struct FoundAddress {
    Family family = Family::V4; // V4: `v4`; V6: `v6`
    Kind kind = Kind::Stream;
    int protocol = 0;
    Endpoint v4;
    Endpoint6 v6;
};
// The addresses of a node and a service in the resolver's order, stream
// and datagram only. Fails with the sockets library's lookup errors
// (WSAHOST_NOT_FOUND, WSATRY_AGAIN ...). Safe on any thread.
int LookUpAddresses(const char* node, const char* service, const LookupRequest& request,
    std::vector<FoundAddress>& found, std::string& canonicalName);
int HostName(char* buffer, std::size_t length);
// The classic dotted forms; false for any other text.
bool ParseDotted(const char* text, std::uint32_t* address);
// The dotted text of an address.
std::string FormatDotted(std::uint32_t address);
// An IPv6 address in its usual text ("::1") and back; false for a text
// that is no IPv6 address.
std::string FormatAddress6(const std::array<std::uint8_t, 16>& address);
bool ParseAddress6(const char* text, std::array<std::uint8_t, 16>* address);
// Only the four decimal parts a.b.c.d.
bool ParseDottedQuad(const char* text, std::uint32_t* address);
// How many descriptors the process may open.
long DescriptorLimit();

} // namespace winsock::posix
