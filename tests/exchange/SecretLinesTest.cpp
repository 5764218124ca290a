// The rules of typed lines that carry a secret, and the last server line a
// challenge is told from.

#include "exchange/SecretLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs pairs of typed line and last server line through FindSecret, and series of reads through
// ServerLineWatch, which yields a server line of the kind FindSecret takes. A secret is told
// either from the typed command and its argument or from a challenge in the server's line, which
// makes whatever is typed next an answer, even an empty line. The description names the command
// and never repeats the secret.
TEST(SecretLinesTest, EachRuleCatchesItsLinesAndNamesThemWithoutTheSecret)
{
    struct Row {
        const char* typed;
        const char* serverSaid;
        const char* described; // null: no secret
    };
    // A command counts only with something after it: "PASS" and "AUTH LOGIN" alone are no secret.
    // A challenge is "334" and a blank, or "+" alone or before a blank, so "3345 x" and "+OK" are
    // none.
    const Row rows[] = {
        { "PASS hunter2", "+OK send PASS", "PASS and the password" },
        { "pass hunter2", "", "PASS and the password" },
        { "PASS", "", nullptr },
        { "PASSWORD x", "", nullptr },
        { "USER joe", "+OK", nullptr },
        { "a01 LOGIN joe secret", "* OK IMAP", "a01 LOGIN and the user name and password" },
        { "a01 login joe {6}", "", "a01 LOGIN and the user name and password" },
        { "a01 LOGIN", "", nullptr },
        { "a1 AUTHENTICATE PLAIN AGpvZQBwdw==", "", "a1 AUTHENTICATE PLAIN and the initial response" },
        { "a1 AUTHENTICATE PLAIN", "", nullptr },
        { "AUTH PLAIN AGpvZQBwdw==", "250 AUTH PLAIN LOGIN", "AUTH PLAIN and the initial response" },
        { "auth login am9l", "", "AUTH login and the initial response" },
        { "AUTH LOGIN", "250 ok", nullptr },
        { "am9l", "334 VXNlcm5hbWU6", "the answer to the challenge" },
        { "", "334 ", "the answer to the challenge" },
        { "AGpvZQBwdw==", "+ ", "the answer to the challenge" },
        { "AGpvZQBwdw==", "+", "the answer to the challenge" },
        { "am9l", "+OK", nullptr },
        { "am9l", "3345 x", nullptr },
        { "Authorization: Basic am9lOnB3", "", "Authorization: and the credentials" },
        { "proxy-authorization: Basic x", "", "Proxy-Authorization: and the credentials" },
        { "GET / HTTP/1.1\r\nHost: example\r\nCookie: session=1\r\n", "", "Cookie: and the cookies" },
        { "GET / HTTP/1.1\r\nHost: example\r\n", "", nullptr },
        { "X-Authorization: y", "", nullptr },
        { " Cookie: a=1", "", nullptr },
        { "EHLO client.example", "220 mail", nullptr },
    };
    for (const Row& row : rows) {
        const std::optional<SecretLine> secret = FindSecret(row.typed, row.serverSaid);
        // This has to end the test on a mismatch: the comparison below relies on a description
        // that is not null.
        ASSERT_EQ(secret.has_value(), row.described != nullptr) << row.typed << " after " << row.serverSaid;
        if (secret) {
            EXPECT_EQ(secret->Describe(), row.described) << row.typed;
        }
    }
}

TEST(SecretLinesTest, TheServersLastLineIsTheLastThatIsNotEmptyInAnyReads)
{
    struct Row {
        std::vector<std::string> reads;
        std::string line;
    };
    // A line cut between reads is joined again, empty lines do not replace the one kept, and a
    // line of 300 bytes is cut to kKeptBytes.
    const Row rows[] = {
        { { "220 mail\r\n250-a\r\n250 b\r\n" }, "250 b" },
        { { "220 mail\r\n334 VXNl", "cm5hbWU6\r\n" }, "334 VXNlcm5hbWU6" },
        { { "334 VXNlcm5hbWU6\r", "\n" }, "334 VXNlcm5hbWU6" },
        { { "+ ", "\r\n", "\r\n" }, "+ " },
        { { "* OK ready\r\n", "+ go ahead" }, "+ go ahead" },
        { { "a\n", "\n\n", "b", "\r\n\r\n" }, "b" },
        { { std::string(300, 'x') + "\r\n" }, std::string(ServerLineWatch::kKeptBytes, 'x') },
    };
    for (const Row& row : rows) {
        ServerLineWatch watch;
        for (const std::string& read : row.reads)
            watch.Received(read.data(), read.size());
        EXPECT_EQ(watch.Line(), row.line) << row.reads.front();
    }
    // After a reset no line is left, so an old challenge cannot mark a later typed line as its
    // answer.
    ServerLineWatch watch;
    watch.Received("334 x\r\n", 7);
    watch.Reset();
    EXPECT_EQ(watch.Line(), "");
}

} // namespace
