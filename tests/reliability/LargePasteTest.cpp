// A large paste into the input pane: a line of hundreds of kilobytes and
// lines after it. The pane shows the long line folded, so that neither the
// paste nor a key typed after it lays the whole line out; Enter sends every
// byte, each line with its CR LF, and the log echoes it whole.

#include "ReliabilityFixture.h"

#include <QClipboard>
#include <QGuiApplication>

#include <string>

namespace {

using LargePasteTest = ReliabilityTest;

TEST_F(LargePasteTest, IsSentWholeAfterAKeyTypedAtItsEnd)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);

    std::string pasted;
    while (pasted.size() < 400000)
        pasted += "ab\xc3\xa9 "; // a two-byte character among one-byte ones
    std::string typed = pasted + "\r\n";
    pasted += "\n";
    for (int i = 0; i < 1000; ++i) {
        pasted += "line " + std::to_string(i) + "\n";
        typed += "line " + std::to_string(i) + "\r\n";
    }
    pasted += "last";
    typed += "last!";
    QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));

    input->SetFocus();
    AfxTestKey('V', AFX_TEST_CONTROL, 1, nullptr, input);
    AfxTestType("!", input);
    EXPECT_EQ(InputText(), typed);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);

    EXPECT_TRUE(peer.waitUntil([&] { return peer.receivedSize() >= typed.size() + 2; }));
    EXPECT_TRUE(peer.received() == typed + "\r\n") << "the peer got " << peer.receivedSize() << " bytes";
    EXPECT_TRUE(LogText() == status + "TarnLink Echo>" + typed + "\r\n");
    EXPECT_EQ(InputText(), "");
}

} // namespace
