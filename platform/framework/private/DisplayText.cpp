/*
 * Turns stored bytes into UTF-16 text through one loop, Decode, whose purpose argument settles
 * what becomes of CR, NUL and control bytes. The public decoding functions are thin wrappers that
 * pick a purpose and the outputs they need. DecodeSequence judges one UTF-8 sequence at a time,
 * and ControlMark supplies the names that the marks purpose spells out. EncodeTyped goes the other
 * way, from text to bytes with uniform line breaks.
 */
#include "framework/private/DisplayText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace afx {

namespace {

// The length of the valid UTF-8 sequence at p and its code point, or 0 when
// the byte at p does not start one.
int DecodeSequence(const unsigned char* p, size_t count, char32_t& codePoint)
{
    // This byte is read before count is looked at, so callers must pass at least one byte.
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    int length;
    // These bounds apply to the second byte alone. Narrowing them after E0, ED, F0 and F4 is
    // enough to refuse overlong forms, surrogates and values past U+10FFFF; C0, C1 and F5 upwards
    // are refused as first bytes.
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        codePoint = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        codePoint = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0; // overlong
        else if (b0 == 0xED)
            high = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        codePoint = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90; // overlong
        else if (b0 == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    if (count < static_cast<size_t>(length))
        return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign. On a bad byte the result is 0 and codePoint holds a partial value that must not be
    // used.
    for (int i = 1; i < length; ++i) {
        unsigned char b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF))
            return 0;
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    return length;
}

// Display drops every CR and replaces NUL, Clipboard drops only the CR of a CR LF, Marks spells
// out control and invalid bytes, and Text keeps CR and NUL.
enum class Purpose { Display, Clipboard, Marks, Text };

constexpr const char* kC0Names[32]
    = { "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "TAB", "LF", "VT", "FF", "CR", "SO", "SI", "DLE",
          "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US" };

const char* const* InvalidByteNames()
{
    // The table is filled once, on the first call, and its storage is static, so the pointers
    // handed out stay valid for the rest of the program. Four chars hold "xFF" and its terminator.
    static const auto names = [] {
        static char storage[256][4];
        static const char* pointers[256];
        for (int b = 0; b < 256; ++b) {
            std::snprintf(storage[b], sizeof storage[b], "x%02X", b);
            pointers[b] = storage[b];
        }
        return pointers;
    }();
    return names;
}

// Appends to text and, when byteAt is given, records one byte offset per unit. The offsets are
// stored as int, so count must fit in one. marks may be null except for Purpose::Marks, which
// writes to it unchecked.
void Decode(const char* bytes, size_t count, Purpose purpose, QString& text, std::vector<int>* byteAt,
    std::vector<std::pair<int, int>>* marks = nullptr)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    text.reserve(static_cast<qsizetype>(count));
    if (byteAt)
        byteAt->reserve(count + 1);
    auto put = [&](char16_t unit, size_t at) {
        text.append(QChar(unit));
        if (byteAt)
            byteAt->push_back(static_cast<int>(at));
    };
    auto putMark = [&](const char* mark, size_t at) {
        // The start is taken before any unit is added, and the length leaves out the thin space.
        // All the units, the space included, map to the same byte.
        marks->emplace_back(static_cast<int>(text.size()), static_cast<int>(std::strlen(mark)));
        for (; *mark; ++mark)
            put(static_cast<char16_t>(*mark), at);
        // A thin space keeps two marks in a row apart.
        put(u'\u2009', at);
    };
    for (size_t i = 0; i < count;) {
        unsigned char b = p[i];
        if (purpose == Purpose::Marks) {
            char32_t codePoint = 0;
            int length = DecodeSequence(p + i, count - i, codePoint);
            // CR, LF and NUL get their marks here and so don't reach the branches below. Only one
            // byte is consumed, as a marked byte is either ASCII or invalid.
            if (const char* mark = ControlMark(b, length > 0)) {
                putMark(mark, i);
                ++i;
                continue;
            }
        }
        if (b == '\r' && purpose != Purpose::Text) {
            // A CR at the very end of the bytes counts as lone, since no LF follows it here.
            if (purpose == Purpose::Clipboard && !(i + 1 < count && p[i + 1] == '\n'))
                put(u'\r', i);
            ++i;
        } else if (b == 0) {
            put(purpose == Purpose::Display ? kNulMark : u'\0', i);
            ++i;
        } else {
            char32_t codePoint = 0;
            int length = DecodeSequence(p + i, count - i, codePoint);
            if (length == 0) {
                // Only the offending byte is consumed and decoding resumes at the next one: E2 82
                // followed by "A" gives U+00E2, U+0082 and "A".
                put(b, i); // Latin-1
                ++i;
            } else if (codePoint > 0xFFFF) {
                // Both halves of the pair carry the offset of the sequence's first byte.
                put(QChar::highSurrogate(codePoint), i);
                put(QChar::lowSurrogate(codePoint), i);
                i += static_cast<size_t>(length);
            } else {
                put(static_cast<char16_t>(codePoint), i);
                i += static_cast<size_t>(length);
            }
        }
    }
    // The closing entry lets a search for the end of the bytes land on text.size().
    if (byteAt)
        byteAt->push_back(static_cast<int>(count));
}

} // namespace

int DisplayRun::IndexOfByte(int offset) const
{
    // The search relies on byteAt never decreasing. For "a\r\nb" shown without its CR, byteAt is
    // 0, 2, 3, 4, so offset 1 (the CR) gives unit 1, the line break.
    return static_cast<int>(std::lower_bound(byteAt.begin(), byteAt.end(), offset) - byteAt.begin());
}

int Utf8SequenceLength(const char* bytes, size_t count)
{
    char32_t codePoint = 0;
    return count == 0 ? 0 : DecodeSequence(reinterpret_cast<const unsigned char*>(bytes), count, codePoint);
}

DisplayRun DecodeForDisplay(const char* bytes, size_t count)
{
    DisplayRun run;
    Decode(bytes, count, Purpose::Display, run.text, &run.byteAt);
    return run;
}

DisplayRun DecodeWithControlMarks(const char* bytes, size_t count)
{
    DisplayRun run;
    Decode(bytes, count, Purpose::Marks, run.text, &run.byteAt, &run.marks);
    return run;
}

const char* ControlMark(unsigned char byte, bool validUtf8)
{
    // C0 bytes and DEL have a mark whatever validUtf8 says; the flag decides only for the others.
    if (byte < 0x20)
        return kC0Names[byte];
    if (byte == 0x7F)
        return "DEL";
    if (!validUtf8)
        return InvalidByteNames()[byte];
    return nullptr;
}

QString DecodeForClipboard(const std::string& bytes)
{
    QString text;
    Decode(bytes.data(), bytes.size(), Purpose::Clipboard, text, nullptr);
    return text;
}

QString DecodeText(const char* bytes, size_t count)
{
    QString text;
    Decode(bytes, count, Purpose::Text, text, nullptr);
    return text;
}

std::string EncodeTyped(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    qsizetype start = 0;
    auto flush = [&](qsizetype end) {
        // Copies the pending stretch since the last line break; the test skips the empty stretch
        // between two breaks in a row.
        if (end > start)
            bytes += text.sliced(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t unit = text[i].unicode();
        if (unit == u'\r' || unit == u'\n' || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator) {
            flush(i);
            bytes += "\r\n";
            // Skipping the LF makes CR LF one break. In "a\r\nb" the CR is at 1, i moves to 2 and
            // the next stretch starts at 3. LF followed by CR remains two breaks.
            if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

} // namespace afx
