#pragma once

// Where a connection attempt goes, from the host and port texts as typed:
// the host without its leading blanks, the port number, and how the host is
// turned into addresses: a dotted IPv4 address as it stands, an IPv6 address
// (bare or in brackets) read as an address, anything else looked up by name.

#include "framework/Types.h"
#include "sockets/Sockets.h"

#include <string>

struct ConnectTarget {
    // The host as it is named in messages: the text after its leading
    // blanks (spaces only; a tab stays).
    const char* host = nullptr;
    // The host as a message names it: without the dots a name may end in
    // (the root of the name space), which would meet the message's own
    // punctuation ("mail.example.:").
    std::string shownHost;
    int port = 0;
    // A dotted address is used as it stands and never looked up by name.
    bool dotted = false;
    winsock::u_long address = 0;
    // What the resolver is given otherwise: the host, without the brackets
    // around an IPv6 address; numeric for an IPv6 address, which is never
    // looked up by name.
    std::string node;
    bool numeric = false;
};

// Whether a host text names anything: not empty, nor blanks (spaces and
// tabs) alone.
BOOL IsHostGiven(LPCTSTR lpszHost);
// Whether a port text is a port number: decimal digits, blanks around them
// allowed, from 1 to 65535.
BOOL IsPortNumber(LPCTSTR lpszPort);

// FALSE for an empty host or a port text that names no port from 1 to 65535
// (" 23" and "23x" name port 23: the number is read as atoi reads it).
BOOL ParseConnectTarget(LPCTSTR lpszHost, LPCTSTR lpszPort, ConnectTarget& target);
