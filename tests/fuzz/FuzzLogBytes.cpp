// The log's bytes: the byte model holds exactly what it was given, through
// edits and undo, with a line index that matches its LF bytes; a file stored
// from it and loaded again holds the same bytes; and the display decodes
// every line within its bytes, shows each byte once (a CR only as part of a
// line break), and decodes valid UTF-8 back to the same bytes.

#include "FuzzCheck.h"
#include "framework/Archive.h"
#include "framework/private/DisplayText.h"
#include "text/EditBuffer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using afx::EditBuffer;

namespace {

void CheckModel(const EditBuffer& buffer, const std::string& expected)
{
    REQUIRE(buffer.GetLength() == expected.size());
    REQUIRE(buffer.GetText() == expected);
    std::size_t line = 0;
    REQUIRE(buffer.GetLineStart(0) == 0);
    for (std::size_t at = 0; at < expected.size(); ++at) {
        if (expected[at] != '\n')
            continue;
        std::size_t start = buffer.GetLineStart(line);
        std::size_t end = at > start && expected[at - 1] == '\r' ? at - 1 : at;
        REQUIRE(buffer.GetLineEnd(line) == end);
        REQUIRE(buffer.GetLineFromOffset(at) == line);
        ++line;
        REQUIRE(line < buffer.GetLineCount() && buffer.GetLineStart(line) == at + 1);
    }
    REQUIRE(buffer.GetLineCount() == line + 1);
    REQUIRE(buffer.GetLineEnd(line) == expected.size());
    REQUIRE(buffer.GetLineFromOffset(expected.size()) == line);
}

// The length of a valid UTF-8 sequence at bytes[at] and its code point, or
// 0: the shortest form only, no surrogate, nothing beyond U+10FFFF.
int ValidSequence(const std::vector<unsigned char>& bytes, std::size_t at, char32_t& codePoint)
{
    unsigned char lead = bytes[at];
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > bytes.size())
        return 0;
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((bytes[at + i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (bytes[at + i] & 0x3F);
    }
    static constexpr char32_t kLeast[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (codePoint < kLeast[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

// One line of the display: decoded from a buffer of exactly its size, so
// that a read past it is caught.
void CheckDisplay(const std::string& text)
{
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    afx::DisplayRun run = afx::DecodeForDisplay(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto units = static_cast<std::size_t>(run.text.size());
    REQUIRE(run.byteAt.size() == units + 1 && run.byteAt.back() == static_cast<int>(bytes.size()));

    bool plain = true; // valid UTF-8 with nothing shown otherwise than as typed
    std::size_t at = 0;
    for (std::size_t i = 0; i < units;) {
        const auto start = static_cast<std::size_t>(run.byteAt[i]);
        // Bytes no unit shows are CRs.
        for (; at < start; ++at) {
            REQUIRE(bytes[at] == '\r');
            plain = false;
        }
        REQUIRE(start < bytes.size());
        REQUIRE(run.IndexOfByte(static_cast<int>(start)) == static_cast<int>(i));
        char32_t shown = run.text[static_cast<qsizetype>(i)].unicode();
        std::size_t used = 1;
        if (QChar::isHighSurrogate(shown)) {
            REQUIRE(i + 1 < units && QChar::isLowSurrogate(run.text[static_cast<qsizetype>(i + 1)].unicode()));
            REQUIRE(run.byteAt[i + 1] == run.byteAt[i]);
            shown
                = QChar::surrogateToUcs4(run.text[static_cast<qsizetype>(i)], run.text[static_cast<qsizetype>(i + 1)]);
            used = 2;
        }
        char32_t decoded = 0;
        const int length = ValidSequence(bytes, start, decoded);
        if (bytes[start] == 0) {
            REQUIRE(shown == afx::kNulMark);
            plain = false;
            at = start + 1;
        } else if (length > 0) {
            REQUIRE(shown == decoded);
            plain = plain && decoded != 0x2028 && decoded != 0x2029;
            at = start + static_cast<std::size_t>(length);
        } else {
            // A byte that starts no valid sequence shows as itself.
            REQUIRE(shown == bytes[start]);
            plain = false;
            at = start + 1;
        }
        i += used;
        REQUIRE(i == units || static_cast<std::size_t>(run.byteAt[i]) >= at);
    }
    for (; at < bytes.size(); ++at) {
        REQUIRE(bytes[at] == '\r');
        plain = false;
    }
    if (plain)
        REQUIRE(afx::EncodeTyped(run.text) == text);
}

// Stores the bytes as a document's file and loads them again, in the
// archive's chunks.
std::string StoredAndLoaded(const std::string& bytes)
{
    // In memory where the system has a place for it: each store ends with
    // the file synced to its disk. The folder goes when the run ends.
    struct Folder {
        std::string path = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz-log-XXXXXX" : "/tmp/fuzz-log-XXXXXX";
        Folder() { REQUIRE(mkdtemp(path.data()) != nullptr); }
        ~Folder()
        {
            std::remove((path + "/log.txt").c_str());
            rmdir(path.c_str());
        }
    };
    static const Folder folder;
    const std::string path = folder.path + "/log.txt";
    {
        CFile file;
        REQUIRE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
        CArchive ar(&file, CArchive::store);
        for (std::size_t at = 0; at < bytes.size(); at += 4096)
            ar.Write(bytes.data() + at, static_cast<UINT>(std::min<std::size_t>(4096, bytes.size() - at)));
        REQUIRE(file.Close());
    }
    CFile file;
    REQUIRE(file.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
    CArchive ar(&file, CArchive::load);
    std::string loaded;
    char chunk[4096];
    for (UINT count; (count = ar.Read(chunk, sizeof chunk)) > 0;)
        loaded.append(chunk, count);
    REQUIRE(file.Close());
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // The text is the input's bytes repeated, so that it crosses the model's
    // 64 KiB chunks now and then.
    const int repeats = input.ConsumeIntegralInRange(1, 48);
    const int edits = input.ConsumeIntegralInRange(0, 8);
    const std::string piece = input.ConsumeRandomLengthString(4096);
    std::string expected;
    for (int i = 0; i < repeats; ++i)
        expected += piece;

    EditBuffer buffer;
    buffer.SetText(expected);
    CheckModel(buffer, expected);

    std::string undone = expected;
    bool canUndo = false;
    for (int i = 0; i < edits && input.remaining_bytes() > 0; ++i) {
        if (canUndo && input.ConsumeBool()) {
            REQUIRE(buffer.Undo(EditBuffer::Origin::Program));
            std::swap(expected, undone);
        } else {
            const std::size_t pos = input.ConsumeIntegralInRange<std::size_t>(0, expected.size());
            const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, expected.size() - pos);
            const std::string inserted = input.ConsumeRandomLengthString(256);
            REQUIRE(buffer.Replace(pos, count, inserted, true, EditBuffer::Origin::Program));
            // An edit that changes nothing leaves the undo as it was.
            if (count == 0 && inserted.empty())
                continue;
            undone = expected;
            expected.replace(pos, count, inserted);
            canUndo = true;
        }
        CheckModel(buffer, expected);
    }

    REQUIRE(StoredAndLoaded(buffer.GetText()) == expected);
    for (std::size_t line = 0; line < buffer.GetLineCount() && line < 64; ++line) {
        std::size_t start = buffer.GetLineStart(line);
        CheckDisplay(buffer.GetText(start, buffer.GetLineEnd(line) - start));
    }
    return 0;
}
