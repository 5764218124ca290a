// Script files that are no scripts, names typed without an extension, and a
// large one. A missing file, a pipe with no writer, LF-only line ends and a
// byte-order mark before a ';' are the exchange's own tests; these are the
// rest.

#include "ReliabilityFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ScriptFileTest = ReliabilityTest;

TEST_F(ScriptFileTest, OnlyAPlainFileIsReadAsAScript)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    // /dev/zero would never end: it is refused before a byte is read.
    OpenScript("/dev/zero", 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the script /dev/zero: it is not a plain file.");

    // A folder chosen in the dialog is opened in the dialog, as a file
    // dialog does; it never reaches the script.
    bool stayedOpen = false;
    AfxOnNextModal([&](CModalDriver& dialog) {
        stayedOpen = !dialog.ChooseFile(profileDir.c_str());
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_SCRIPT_OPEN);
    EXPECT_TRUE(stayedOpen);

    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
    EXPECT_EQ(LogText(), status);
    EXPECT_TRUE(Connected());
    AfxPumpPending();
    EXPECT_EQ(peer.receivedSize(), 0u);
}

TEST_F(ScriptFileTest, ANameTypedWithoutAnExtensionIsOpenedAsTypedWhenItExists)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    struct Case {
        const char* typed;
        std::vector<const char*> files;
        const char* sent; // the line of the file opened
    };
    const Case cases[] = {
        { "plain", { "plain" }, "plain" },
        { "both", { "both", "both.txt" }, "both" },
        // Only then does the default extension come in.
        { "only", { "only.txt" }, "only.txt" },
    };
    std::string wire;
    for (const Case& c : cases) {
        for (const char* file : c.files)
            WriteFile(file, std::string(file) + "\n");
        OpenScript((profileDir / c.typed).string());
        wire += std::string(c.sent) + "\r\n";
        EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= wire.size(); })) << c.typed;
        EXPECT_EQ(peer.received(), wire) << c.typed;
    }
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(boxes);
}

TEST_F(ScriptFileTest, ALargeScriptGoesOutWholeAndIsLoggedLineByLine)
{
    // 16 MiB of lines, every tenth a comment, CR LF line ends.
    std::string file;
    std::string wire;
    std::string logged;
    for (long n = 0; file.size() < 16 * 1024 * 1024; ++n) {
        std::string line = "SEND " + std::to_string(n) + " the quick brown fox jumps over the lazy dog";
        if (n % 10 == 9)
            line = ";" + line;
        file += line + "\r\n";
        if (line[0] != ';') {
            wire += line + "\r\n";
            logged += "TarnLink Script>" + line + "\r\n";
        }
    }
    LoopbackPeer peer;
    std::string status = Connect(peer);
    OpenScript(WriteFile("large.txt", file));
    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= wire.size(); }, 60000));
    EXPECT_EQ(peer.receivedSize(), wire.size());
    EXPECT_EQ(Fnv1a(peer.received()), Fnv1a(wire));
    const std::string log = LogText();
    EXPECT_EQ(log.size(), status.size() + logged.size());
    EXPECT_EQ(Fnv1a(log), Fnv1a(status + logged));
}

} // namespace
