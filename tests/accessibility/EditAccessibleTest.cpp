// The input pane's and the edit boxes' accessible text in this process, where
// going through AT-SPI would add nothing: the input pane read across the
// blocks it folds a long line into as its whole text would read, its
// characters found where they are drawn, and edits through the accessible
// text made as the user's own.

#include "support/app/TarnlinkFixture.h"

#include "framework/private/BufferAccessibleText.h"
#include "framework/private/DisplayText.h"
#include "framework/private/qt/Peer.h"
#include "framework/private/qt/PlainEdit.h"
#include "resources/Resource.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTextBlock>

namespace {

QAccessibleInterface* Accessible(CWnd* pWnd)
{
    return QAccessible::queryAccessibleInterface(pWnd->GetNativePeer()->widget());
}

QString Shown(const std::string& bytes)
{
    return afx::DecodeForDisplay(bytes.data(), bytes.size()).text;
}

class EditAccessibleTest : public TarnlinkFixture {
protected:
    afx::PlainEdit* InputEdit() const { return qobject_cast<afx::PlainEdit*>(input->GetNativePeer()->widget()); }
};

TEST_F(EditAccessibleTest, TheInputPaneReadsAcrossTheBlocksItFoldsLinesIntoAsItsWholeTextWould)
{
    Start();
    // Two lines long enough to fold, of every kind of byte the display
    // decodes differently (two-, three- and four-byte UTF-8, a lone CR, NUL,
    // bytes that are not UTF-8), so that folds fall beside each of them.
    const std::string pieces[] = { "word, words. ", "caf\xC3\xA9 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 ", "a\rb ",
        "bad \xFF\xFE ", std::string("x\0y ", 4), "And a sentence! " };
    std::string bytes = "EHLO tarn\r\n";
    for (int line = 0; line < 2; ++line) {
        const size_t end = bytes.size() + 3 * afx::PlainEdit::kFoldBytes;
        for (size_t i = line; bytes.size() < end; ++i)
            bytes += pieces[i % std::size(pieces)];
        bytes += "\r\n";
    }
    bytes += "QUIT";
    input->ReplaceSel(bytes.data(), bytes.size(), FALSE);
    ASSERT_EQ(InputEdit()->Buffer().GetText(), bytes);

    const QString shown = Shown(bytes);
    const afx::TextOfString whole(shown);
    QAccessibleTextInterface* text = Accessible(input)->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->characterCount(), shown.size());
    EXPECT_EQ(text->text(0, text->characterCount()), shown);

    // Around the start of every block the widget shows, a piece of a folded
    // line or a line of its own.
    std::vector<int> offsets;
    QTextDocument* document = InputEdit()->document();
    ASSERT_GT(document->blockCount(), 6);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int start = static_cast<int>(Shown(bytes.substr(0, InputEdit()->ByteAt(block.position()))).size());
        for (int o = std::max(0, start - 3); o <= std::min(start + 3, static_cast<int>(shown.size())); ++o)
            offsets.push_back(o);
    }
    using Reading = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    for (int o : offsets) {
        // An offset on the second half of a pair reads the pair.
        if (o < shown.size() && shown[o].isLowSurrogate())
            continue;
        int until = std::min(static_cast<int>(shown.size()), o + 40);
        if (until < shown.size() && shown[until].isLowSurrogate())
            ++until;
        EXPECT_EQ(text->text(o, until).toStdString(), shown.mid(o, until - o).toStdString()) << o;
        int start = 0, end = 0;
        text->attributes(o, &start, &end);
        EXPECT_TRUE(start <= o && (o < end || o == shown.size())) << o << " in [" << start << "," << end << ")";
        for (Reading read : { &QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
                 &QAccessibleTextInterface::textAfterOffset }) {
            for (auto boundary : { QAccessible::LineBoundary, QAccessible::WordBoundary, QAccessible::CharBoundary,
                     QAccessible::SentenceBoundary }) {
                int wantStart = 0, wantEnd = 0, gotStart = 0, gotEnd = 0;
                const QString want = (whole.*read)(o, boundary, &wantStart, &wantEnd);
                EXPECT_EQ((text->*read)(o, boundary, &gotStart, &gotEnd), want) << o << " boundary " << boundary;
                EXPECT_EQ(std::make_pair(gotStart, gotEnd), std::make_pair(wantStart, wantEnd))
                    << o << " boundary " << boundary;
            }
        }
    }

    // The caret and the selection in characters, either way round.
    const size_t anchor = bytes.find("QUIT");
    input->SetSel(static_cast<int>(anchor + 2), static_cast<int>(anchor - 5));
    int selStart = 0, selEnd = 0;
    text->selection(0, &selStart, &selEnd);
    const int quit = static_cast<int>(shown.indexOf(QStringLiteral("QUIT")));
    EXPECT_EQ(std::make_pair(selStart, selEnd), std::make_pair(quit - 4, quit + 2));
    EXPECT_EQ(text->cursorPosition(), quit - 4);
    text->setSelection(0, 2, 7);
    EXPECT_EQ(InputEdit()->Buffer().GetAnchor(), 2u);
    EXPECT_EQ(InputEdit()->Buffer().GetCaret(), 7u);
}

TEST_F(EditAccessibleTest, TheInputPanesAndAnEditBoxsCharactersAreFoundWhereTheyAreDrawn)
{
    Start();
    input->SetWindowText("EHLO tarn.example");
    std::vector<QAccessibleTextInterface*> texts { Accessible(input)->textInterface() };
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        texts.push_back(Accessible(dialog.GetDlgItem(IDC_HOST))->textInterface());
        for (QAccessibleTextInterface* text : texts) {
            int lastX = -1;
            for (int o = 0; o < text->characterCount(); ++o) {
                const QRect rect = text->characterRect(o);
                EXPECT_FALSE(rect.isEmpty()) << o;
                EXPECT_GT(rect.x(), lastX) << o;
                lastX = rect.x();
                // The middle of a character's left half is nearest its start.
                EXPECT_EQ(text->offsetAtPoint(QPoint(rect.x() + rect.width() / 4, rect.center().y())), o)
                    << text->text(0, o + 1).toStdString();
            }
        }
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(texts.size(), 2u);
}

TEST_F(EditAccessibleTest, EditsThroughTheAccessibleTextAreTheUsersOwn)
{
    Start();
    input->SetWindowText("EHLO");
    QAccessibleInterface* pane = Accessible(input);
    QAccessibleEditableTextInterface* edit = pane->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    edit->insertText(4, QStringLiteral(" tarn\nQUIT"));
    edit->replaceText(0, 4, QStringLiteral("HELO"));
    edit->deleteText(4, 9);
    EXPECT_EQ(InputText(), "HELO\r\nQUIT");
    // Cut to the pane's limit, refused while it is read-only.
    input->SendMessage(EM_LIMITTEXT, 12);
    edit->insertText(0, QStringLiteral("MAIL FROM:"));
    EXPECT_EQ(InputText(), "MAHELO\r\nQUIT");
    input->SendMessage(EM_SETREADONLY, TRUE);
    EXPECT_TRUE(pane->state().readOnly && !pane->state().editable);
    edit->deleteText(0, 2);
    EXPECT_EQ(InputText(), "MAHELO\r\nQUIT");

    CString host;
    AfxOnNextModal([&](CModalDriver& dialog) {
        CWnd* box = dialog.GetDlgItem(IDC_HOST);
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        QAccessibleInterface* accessible = Accessible(box);
        QAccessibleEditableTextInterface* boxEdit = accessible->editableTextInterface();
        QAccessibleTextInterface* boxText = accessible->textInterface();
        boxEdit->replaceText(0, 9, QStringLiteral("::1"));
        boxText->setSelection(0, 3, 1);
        EXPECT_EQ(boxText->cursorPosition(), 1);
        boxEdit->insertText(3, QStringLiteral("2"));
        // Through the box's limit, and not at all while it is read-only.
        box->SendMessage(EM_LIMITTEXT, 6);
        boxEdit->insertText(4, QStringLiteral("abcdef"));
        qobject_cast<QLineEdit*>(box->GetNativePeer()->widget())->setReadOnly(true);
        EXPECT_TRUE(accessible->state().readOnly && !accessible->state().editable);
        boxEdit->deleteText(0, 1);
        host = dialog.GetDlgItemText(IDC_HOST);
        dialog.PressButton(IDCANCEL);
    });
    MenuCommand(ID_CONNECTION_MAKE);
    EXPECT_EQ(host, "::12ab");
}

} // namespace
