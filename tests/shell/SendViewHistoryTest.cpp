// The lines kept for recall: their walk, their bound and their file.

#include "shell/SendViewHistory.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

TEST(SendViewHistoryTest, AWalkGoesBackAndForthKeepsItsEditsAndComesBackToTheDraft)
{
    SendViewHistory history;
    EXPECT_FALSE(history.Older("draft"));
    for (const char* line : { "one", "two", "three" })
        history.Add(line, false);
    EXPECT_EQ(history.Older("dra"), "three");
    EXPECT_EQ(history.Older("three"), "two");
    // An edit on the way is there again when the walk comes back to it.
    EXPECT_EQ(history.Older("two, edited"), "one");
    EXPECT_FALSE(history.Older("one"));
    EXPECT_EQ(history.Newer("one"), "two, edited");
    EXPECT_EQ(history.Newer("two, edited"), "three");
    EXPECT_EQ(history.Newer("three"), "dra");
    EXPECT_FALSE(history.Newer("dra"));
    // A line sent ends the walk: its edits are gone, the lines as sent.
    EXPECT_EQ(history.Older("dra"), "three");
    history.Add("three, sent", false);
    EXPECT_EQ(history.Older(""), "three, sent");
    EXPECT_EQ(history.Older("three, sent"), "three");
    EXPECT_EQ(history.Older("three"), "two");
}

TEST(SendViewHistoryTest, TheNewestIsNotAddedTwiceAndTheOldestGoPastTheBound)
{
    SendViewHistory history;
    history.Add("same", false);
    history.Add("same", false);
    history.Add("other", false);
    history.Add("same", false);
    EXPECT_EQ(history.Lines().size(), 3u);
    for (std::size_t i = 0; i < SendViewHistory::kMaxLines + 10; ++i)
        history.Add("line " + std::to_string(i), false);
    ASSERT_EQ(history.Lines().size(), SendViewHistory::kMaxLines);
    EXPECT_EQ(history.Lines().front().text, "line 10");
    EXPECT_EQ(history.Lines().back().text, "line " + std::to_string(SendViewHistory::kMaxLines + 9));
    history.Add(std::string(SendViewHistory::kMaxLineBytes + 1, 'x'), false);
    EXPECT_EQ(history.Lines().back().text, "line " + std::to_string(SendViewHistory::kMaxLines + 9));
}

TEST(SendViewHistoryTest, TheFileHoldsEveryLineButTheSecretOnesAndReadsBackTheSame)
{
    SendViewHistory history;
    const std::string lines[] = { "EHLO a", "two\r\nlines", "back\\slash and \\r", "nul\0byte"s, "" };
    for (const std::string& line : lines)
        history.Add(line, false);
    history.Add("PASS hunter2", true);
    const std::string file = SendViewHistory::WriteFile(history.Lines());
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    const auto read = SendViewHistory::ReadFile(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i)
        EXPECT_EQ((*read)[i].text, lines[i]) << i;

    // Anything else is no file of lines; a line cut short or with an unknown
    // escape is left out.
    EXPECT_FALSE(SendViewHistory::ReadFile("[View]\nFont=x\n"));
    EXPECT_FALSE(SendViewHistory::ReadFile(""));
    const auto damaged = SendViewHistory::ReadFile("TarnLink typed lines 1\nkept\nbad \\q escape\ncut");
    ASSERT_TRUE(damaged);
    ASSERT_EQ(damaged->size(), 1u);
    EXPECT_EQ(damaged->front().text, "kept");
}

} // namespace
