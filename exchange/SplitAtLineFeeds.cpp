/*
 * Walks the buffer from LF to LF, handing out pointers into it; nothing carries over between
 * calls.
 */
#include "exchange/SplitAtLineFeeds.h"

#include <cstring>

void SplitAtLineFeeds(const char* lpData, int nLength, const std::function<void(const char*, int)>& onPiece)
{
    const char* at = lpData;
    const char* end = lpData + nLength;
    while (at < end) {
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* stop = lf ? lf : end;
        // For "a\n\nb" only "a" and "b" go out.
        if (stop > at)
            onPiece(at, static_cast<int>(stop - at));
        at = stop + 1;
    }
}
