// Script files that are no scripts, and a large one. A missing file, a pipe
// with no writer, LF-only line ends and a byte-order mark before a ';' are
// the exchange's own tests; these are the rest.

#include "ReliabilityFixture.h"

#include <filesystem>
#include <string>

namespace {

using ScriptFileTest = ReliabilityTest;

TEST_F(ScriptFileTest, OnlyAPlainFileIsReadAsAScript)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    // /dev/zero would never end: it is refused before a byte is read.
    // (Typed as it stands, the dialog would add its default extension, so
    // it is reached here through a link with one.)
    const std::filesystem::path link = profileDir / "zero.txt";
    std::filesystem::create_symlink("/dev/zero", link);
    OpenScript(link.string(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot open the script " + link.string() + ": it is not a plain file.");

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
