/*
 * Finds and formats text in a CString, giving positions in bytes and -1 for no match.
 */
#include "framework/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int CString::Find(char ch, int start) const
{
    size_t at = m_text.find(ch, Clamp(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR sub, int start) const
{
    size_t at = m_text.find(sub ? sub : "", Clamp(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

void CString::Format(LPCTSTR format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        m_text.clear();
        return;
    }
    // One byte more for the closing NUL, trimmed off below: "42" needs 2 and gets 3.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(static_cast<size_t>(needed));
    // Assigned last, so an argument may point into this string's old text.
    m_text = std::move(text);
}
