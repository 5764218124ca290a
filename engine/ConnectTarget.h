#pragma once

// Where a connection attempt goes, from the host and port texts as typed:
// the host without its leading blanks, the port number, and whether the host
// is a dotted address or a name to look up.

#include "framework/Types.h"
#include "sockets/Sockets.h"

struct ConnectTarget {
    // The host as it is looked up and named in messages: the text after its
    // leading blanks (spaces only; a tab stays).
    const char* host = nullptr;
    int port = 0;
    // A dotted address is used as it stands and never looked up by name.
    bool dotted = false;
    winsock::u_long address = 0;
};

// FALSE for an empty host or a port text that names no port from 1 to 65535
// (" 23" and "23x" name port 23: the number is read as atoi reads it).
BOOL ParseConnectTarget(LPCTSTR lpszHost, LPCTSTR lpszPort, ConnectTarget& target);
