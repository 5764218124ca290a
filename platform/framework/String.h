#pragma once

// CString: the framework's 8-bit text. It holds bytes with an explicit length,
// so a text built from a buffer and a count keeps any NUL byte inside it;
// texts built from a C string end at its first NUL as usual.

#include "framework/Types.h"

#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(LPCTSTR text)
        : m_text(text ? text : "")
    {
    }
    CString(LPCTSTR bytes, int length)
        : m_text(bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string())
    {
    }
    explicit CString(char ch, int repeat = 1)
        : m_text(static_cast<size_t>(repeat), ch)
    {
    }
    explicit CString(std::string text)
        : m_text(std::move(text))
    {
    }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text[static_cast<size_t>(index)]; }
    char operator[](int index) const { return GetAt(index); }

    operator LPCTSTR() const { return m_text.c_str(); }
    LPCTSTR GetString() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }

    CString& operator=(LPCTSTR text)
    {
        m_text = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        m_text += other.m_text;
        return *this;
    }
    CString& operator+=(LPCTSTR text)
    {
        if (text)
            m_text += text;
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_text += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend CString operator+(const CString& a, LPCTSTR b) { return CString(a.m_text + (b ? b : "")); }
    friend CString operator+(LPCTSTR a, const CString& b) { return CString((a ? a : "") + b.m_text); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCTSTR b) { return a.m_text == std::string_view(b ? b : ""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

    CString Mid(int first) const { return CString(m_text.substr(Clamp(first))); }
    CString Mid(int first, int count) const { return CString(m_text.substr(Clamp(first), Clamp(count))); }
    int Find(char ch, int start = 0) const;
    int Find(LPCTSTR sub, int start = 0) const;

    // Formats with the rules of printf; the result is never cut short.
    void Format(LPCTSTR format, ...) __attribute__((format(printf, 2, 3)));

    // Loads a string of the current resource module; FALSE if it has none.

private:
    size_t Clamp(int n) const { return n < 0 ? 0 : static_cast<size_t>(n); }

    std::string m_text;
};
