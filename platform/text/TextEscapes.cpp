/*
 * Turns typed escapes into bytes and bytes into escapes. ReadEscapes goes through the text once
 * and gives up at the first escape it refuses. WriteEscapes writes only escapes that ReadEscapes
 * takes in either mode.
 */
#include "text/TextEscapes.h"

namespace afx {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> ReadEscapes(std::string_view text, OtherEscape other)
{
    std::string bytes;
    // An escape is never shorter than its byte, so this room is enough.
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (at + 1 == text.size()) {
            if (other == OtherEscape::refused)
                return std::nullopt;
            bytes += c;
            continue;
        }
        switch (text[at + 1]) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case '0':
            bytes += '\0';
            break;
        case '\\':
            bytes += '\\';
            break;
        case 'x': {
            const int high = at + 2 < text.size() ? HexDigit(text[at + 2]) : -1;
            const int low = at + 3 < text.size() ? HexDigit(text[at + 3]) : -1;
            // Refused in literal mode too: "C:\xyz" gives nothing.
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
            // Skips the digits; the two increments that follow pass the backslash and the x. \x41
            // gives 4 * 16 + 1 = 65, four characters read.
            at += 2;
            break;
        }
        default:
            if (other == OtherEscape::refused)
                return std::nullopt;
            bytes += c;
            // Skips the increment below, so the character after the backslash is read next as
            // itself.
            continue;
        }
        ++at;
    }
    return bytes;
}

std::string WriteEscapes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\0':
            text += "\\0";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as
            // control bytes; they go out unchanged. Byte 0x1B becomes \x1b.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                static const char digits[] = "0123456789abcdef";
                text += "\\x";
                text += digits[static_cast<unsigned char>(c) >> 4];
                text += digits[static_cast<unsigned char>(c) & 0xF];
            } else {
                text += c;
            }
        }
    }
    return text;
}

} // namespace afx
