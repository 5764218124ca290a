/*
 * Hands on the non-empty pieces between LFs, the last one included: "a\n\nb" gives "a", then "b".
 */
#include "exchange/ReceivedData.h"

void SplitAtLineFeeds(const char* lpData, int nLength, const std::function<void(const char*, int)>& onPiece)
{
    int start = 0;
    for (int i = 0; i <= nLength; ++i) {
        if (i < nLength && lpData[i] != '\n')
            continue;
        if (i > start)
            onPiece(lpData + start, i - start);
        start = i + 1;
    }
}
