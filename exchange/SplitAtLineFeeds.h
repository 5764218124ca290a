#pragma once

// What one read from the peer shows in the log: the data split at LF bytes,
// no piece empty, no LF in a piece, every other byte (CR and NUL included)
// kept.

#include <functional>

void SplitAtLineFeeds(const char* lpData, int nLength, const std::function<void(const char*, int)>& onPiece);
