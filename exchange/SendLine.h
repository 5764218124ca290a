#pragma once

// Sending a line whole. A send may take only part of the bytes once the
// socket is non-blocking; the rest goes out as the socket takes it, without
// returning to the message loop, so no byte of a line is lost on the way.

#include "framework/String.h"

#include <chrono>
#include <cstddef>
#include <string_view>

class CSocketWnd;

// How long the peer may take nothing before a send gives up: 10 seconds
// unless changed. The peer takes data when the socket's send queue shrinks.
std::chrono::milliseconds SendStallPeriod();
void SetSendStallPeriod(std::chrono::milliseconds period);

// Sends every byte, or says why not: TRUE when all went out; otherwise
// strReason tells what happened, in words for the user, and *pSent how many
// bytes went out before it did.
BOOL SendWhole(
    CSocketWnd* pSocket, const char* lpBytes, std::size_t nLength, CString& strReason, std::size_t* pSent = nullptr);

// Sends a line followed by its line end, each whole. On failure shows a
// message box that names the reason and returns FALSE.
BOOL SendLine(CSocketWnd* pSocket, const char* lpBytes, std::size_t nLength, std::string_view lineEnd);
