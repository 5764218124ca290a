/*
 * Tells whether typed text holds a secret, and keeps the server line that part of the answer
 * depends on. Bytes from the server go to Received in the order they came, and Line then gives the
 * text that FindSecret takes as the server's last line. FindSecret looks at that line first, then
 * tries the typed text line by line against the rules in SecretOf; the first hit wins. Server
 * lines may arrive in pieces, so the watch holds an open line apart from the last ended one.
 */
#include "exchange/SecretLines.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool StartsWithLetters(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && SameLetters(text.substr(0, start.size()), start);
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        std::size_t end = at;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string_view WithoutCr(std::string_view line)
{
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// "334 " (SMTP) or "+ " (IMAP, POP3): the server waits for an answer.
bool IsChallenge(std::string_view line)
{
    return line == "334" || line.starts_with("334 ") || line == "+" || line.starts_with("+ ");
}

std::optional<SecretLine> SecretOf(std::string_view line)
{
    for (std::string_view header : { "Authorization:", "Proxy-Authorization:" }) {
        if (StartsWithLetters(line, header))
            return SecretLine { std::string(header), "the credentials" };
    }
    if (StartsWithLetters(line, "Cookie:"))
        return SecretLine { "Cookie:", "the cookies" };
    const std::vector<std::string_view> words = Words(line);
    if (words.size() >= 2 && SameLetters(words[0], "PASS"))
        return SecretLine { "PASS", "the password" };
    // The word count tells a bare command from one with an argument: AUTH PLAIN has two words and
    // is let through, AUTH PLAIN abc has three and gives the lead "AUTH PLAIN".
    if (words.size() >= 3 && SameLetters(words[0], "AUTH"))
        return SecretLine { "AUTH " + std::string(words[1]), "the initial response" };
    if (words.size() >= 3 && SameLetters(words[1], "LOGIN"))
        return SecretLine { std::string(words[0]) + " LOGIN", "the user name and password" };
    if (words.size() >= 4 && SameLetters(words[1], "AUTHENTICATE"))
        return SecretLine { std::string(words[0]) + " AUTHENTICATE " + std::string(words[2]), "the initial response" };
    return std::nullopt;
}

void Keep(std::string& kept, std::string_view bytes)
{
    // The inner min keeps the unsigned subtraction from wrapping, and substr cuts the rest: with
    // 250 bytes kept, 10 more add only 6.
    kept.append(bytes.substr(0, ServerLineWatch::kKeptBytes - std::min(kept.size(), ServerLineWatch::kKeptBytes)));
}

} // namespace

std::string SecretLine::Describe() const
{
    return strLead.empty() ? std::string(lpszSecret) : strLead + " and " + lpszSecret;
}

std::optional<SecretLine> FindSecret(std::string_view typed, std::string_view lastServerLine)
{
    // A challenge settles it before the text is looked at, so even an empty answer counts as a
    // secret.
    if (IsChallenge(lastServerLine))
        return SecretLine { std::string(), "the answer to the challenge" };
    while (!typed.empty()) {
        const std::size_t end = typed.find('\n');
        if (std::optional<SecretLine> secret = SecretOf(WithoutCr(typed.substr(0, end))))
            return secret;
        typed = end == std::string_view::npos ? std::string_view() : typed.substr(end + 1);
    }
    return std::nullopt;
}

void ServerLineWatch::Received(const char* lpBytes, std::size_t nLength)
{
    std::string_view bytes(lpBytes, nLength);
    // NOTE: the system's memrchr looks at many bytes a step; a flood without
    // LF goes through here whole.
    const void* found = nLength > 0 ? ::memrchr(lpBytes, '\n', nLength) : nullptr;
    const std::size_t lastLf
        = found ? static_cast<std::size_t>(static_cast<const char*>(found) - lpBytes) : std::string_view::npos;
    if (lastLf == std::string_view::npos) {
        Keep(m_open, bytes);
        return;
    }
    // The lines these bytes end, the last first, back to one that is not
    // empty; the first of them began before.
    std::string_view ended = bytes.substr(0, lastLf);
    for (;;) {
        const std::size_t lf = ended.rfind('\n');
        if (lf == std::string_view::npos) {
            // No LF is left, so this ends the line begun in m_open: "33" kept earlier and "4 abc"
            // now make "334 abc".
            Keep(m_open, ended);
            // A blank line leaves m_ended as it was.
            if (!WithoutCr(m_open).empty())
                m_ended = std::string(WithoutCr(m_open));
            break;
        }
        // A line that lies whole in these bytes is newer than the one in m_open, which can then be
        // dropped unread.
        if (std::string_view line = WithoutCr(ended.substr(lf + 1)); !line.empty()) {
            m_ended.clear();
            Keep(m_ended, line);
            break;
        }
        ended = ended.substr(0, lf);
    }
    m_open.clear();
    Keep(m_open, bytes.substr(lastLf + 1));
}

void ServerLineWatch::Reset()
{
    m_ended.clear();
    m_open.clear();
}

std::string_view ServerLineWatch::Line() const
{
    // An open line of nothing but CRs does not hide the last ended one. The view points into the
    // members, so it holds only until the next Received or Reset.
    const std::string_view open = WithoutCr(m_open);
    return open.empty() ? std::string_view(m_ended) : open;
}
