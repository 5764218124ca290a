// The command line as a user meets it: the real program, started with no
// display anywhere in its environment.

#include "support/ChildProcess.h"

#include "resources/Resource.h"
#include "resources/TarnlinkResources.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// Runs the built program as a child process without a display and checks its exit status, standard
// output and standard error, so both the wording and the stream it goes to are pinned. RunTarnlink
// puts the executable in argv[0] and the caller's arguments behind it, and each call is a fresh
// process, so nothing carries over from one run to the next. The last test also reads the
// resources inside the test process and compares them with what the child prints.
ChildResult RunTarnlink(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { TARNLINK_EXECUTABLE };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunChild(argv, NoDisplayEnvironment());
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndPrintOnlyTheirText)
{
    const ChildResult help = RunTarnlink({ "--help" });
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at index 0, so this asks whether the text
    // starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: tarnlink", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ChildResult shortHelp = RunTarnlink({ "-h" });
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(shortHelp.err, "");

    const ChildResult version = RunTarnlink({ "--version" });
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "TarnLink " + std::string(TarnlinkVersion()) + "\n");
    EXPECT_EQ(version.err, "");

    // Help wins wherever it stands.
    EXPECT_EQ(RunTarnlink({ "--version", "-h" }).out, help.out);
}

TEST(CommandLine, AnUnknownOptionSaysSoInTwoLinesOnStandardErrorAndExitsTwo)
{
    // The file name after the option must not matter: the run ends with status 2, apart from the 1
    // of a missing display.
    for (const char* option : { "--bogus", "-v", "--helps" }) {
        const ChildResult bad = RunTarnlink({ option, "log.txt" });
        EXPECT_EQ(bad.status, 2) << option;
        EXPECT_EQ(bad.out, "") << option;
        EXPECT_EQ(bad.err,
            "tarnlink: unknown option " + std::string(option) + ".\nTry 'tarnlink --help' for more information.\n")
            << option;
    }
}

TEST(CommandLine, WithoutADisplayTheWindowSaysSoAndHowToGetOne)
{
    for (const std::vector<std::string>& arguments : { std::vector<std::string> {}, { "some.log" } }) {
        const ChildResult start = RunTarnlink(arguments);
        EXPECT_EQ(start.status, 1);
        EXPECT_EQ(start.out, "");
        EXPECT_EQ(start.err.rfind("tarnlink: there is no display here", 0), 0u) << start.err;
        EXPECT_NE(start.err.find("scripts/start --vnc"), std::string::npos) << start.err;
    }
}

// The About box, --version and the version record say the same version.
TEST(CommandLine, TheVersionIsTheOneTheAboutBoxAndTheVersionRecordShow)
{
    HINSTANCE resources = TarnlinkResources();
    const DIALOG_RESOURCE* about = nullptr;
    for (int i = 0; i < resources->nDialogCount; ++i) {
        if (resources->pDialogs[i].nID == IDD_ABOUTBOX)
            about = &resources->pDialogs[i];
    }
    ASSERT_NE(about, nullptr);
    std::string shown;
    for (int i = 0; i < about->nCount; ++i) {
        const std::string text = about->pItems[i].lpszText;
        // The prefix is 17 characters long, so "TarnLink Version 1.3" leaves "1.3".
        if (text.starts_with("TarnLink Version "))
            shown = text.substr(17);
    }
    EXPECT_EQ(RunTarnlink({ "--version" }).out, "TarnLink " + shown + "\n");
    const WORD* numbers = resources->pVersion->wProductVersion;
    char record[64];
    std::snprintf(record, sizeof record, "%u.%u.%u.%u", numbers[0], numbers[1], numbers[2], numbers[3]);
    EXPECT_TRUE(std::string(record).starts_with(shown + ".")) << record << " " << shown;
}

} // namespace
