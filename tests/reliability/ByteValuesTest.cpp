// Every byte value and broken UTF-8 from the peer: the log keeps the bytes
// exactly, saves them exactly, and its display shows every line whole, past
// any NUL byte.

#include "ReliabilityFixture.h"
#include "support/Files.h"

#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"

#include <QAccessible>

#include <string>

using namespace std::string_literals;

namespace {

using ByteValuesTest = ReliabilityTest;

// What the log pane's display shows, as a screen reader reads it.
QString Displayed(CWnd* pane)
{
    QWidget* widget = pane->GetNativePeer()->widget();
    auto* view = qobject_cast<afx::LogView*>(widget);
    if (!view)
        view = widget->findChild<afx::LogView*>();
    if (!view)
        return {};
    view->CatchUp();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QString();
}

TEST_F(ByteValuesTest, EveryByteIsLoggedSavedAndShown)
{
    LoopbackPeer peer;
    std::string status = Connect(peer);
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Overlong forms, a lone continuation byte, a sequence cut short, an
    // encoded surrogate, a code point beyond U+10FFFF, bytes that never
    // occur in UTF-8; then a NUL inside a line.
    const std::string sent = all + "\n" + "\xC0\xAF|\xE0\x80\xAF|\x80|\xE2\x82|\xED\xA0\x80|\xF4\x90\x80\x80|\xFE\xFF\n"
        + "before\0after\n"s;
    peer.send(sent);
    ASSERT_TRUE(WaitUnread(sent.size()));
    peer.close();
    ASSERT_TRUE(WaitDisconnected());
    const std::string logged = LogText();
    ReceivedComparison received = CompareReceived(sent, logged);
    EXPECT_TRUE(received.Equal()) << received;

    // Saved byte for byte, and read back the same.
    const std::string path = (profileDir / "bytes.log").string();
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AfxTestKey('S', AFX_TEST_CONTROL);
    EXPECT_EQ(ReadWholeFile(path), logged);
    AfxTestKey('N', AFX_TEST_CONTROL);
    EXPECT_EQ(LogText(), "");
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(path.c_str()); });
    AfxTestKey('O', AFX_TEST_CONTROL);
    EXPECT_EQ(LogText(), logged);

    // Each NUL shows as a mark and the line goes on after it.
    const QString shown = Displayed(log);
    EXPECT_EQ(shown.count(QChar(0x2400)), 2);
    EXPECT_TRUE(shown.contains(QString::fromUtf16(u"before\u2400after\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf16(u"\u2400\u0001\u0002\u0003"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf16(u"\u00FD\u00FE\u00FF\n"))) << shown.toStdString();
}

} // namespace
