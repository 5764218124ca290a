#pragma once

// What a script's ;!fail texts look for: each text in the bytes received
// after the script reached it, never in what came before. Several may be
// looked for at once. Each byte is looked at once for each text: only the
// last bytes that could begin a match are kept between reads.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FailSearch {
public:
    // Looks for text in what is received from now on.
    void Add(std::string text);
    // Looks for nothing any more.
    void Clear() { m_texts.clear(); }
    bool Empty() const { return m_texts.empty(); }
    // Drops the bytes kept from the reads so far, and goes on looking for
    // the same texts: what came before TLS started is no match for what comes
    // over it.
    void Forget()
    {
        for (const auto& text : m_texts)
            text->kept.clear();
    }
    // Whether text is among those looked for.
    bool Holds(std::string_view text) const;

    // Bytes received, in order: the offset in them just past the first
    // match that ends in them, or npos; *pText is then the text matched.
    std::size_t Received(const char* lpBytes, std::size_t nLength, std::string* pText);

private:
    struct Text {
        std::string bytes;
        // For a long text, a search that stays linear whatever the bytes,
        // as the expect's.
        std::optional<std::boyer_moore_searcher<std::string::const_iterator>> longSearch;
        // The last bytes seen, fewer than the text's length, that a match
        // may begin in.
        std::string kept;
    };

    static std::size_t Find(const Text& text, std::string_view bytes);

    // In a list of their own, so that a text's searcher keeps pointing into
    // its bytes as texts are added.
    std::vector<std::unique_ptr<Text>> m_texts;
};
