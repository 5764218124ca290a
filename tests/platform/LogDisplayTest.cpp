// What the log view shows besides the bytes, found through its layout: the
// margin's marks of kinds and continued rows, the marks of control bytes, the
// find bar's matches, and the arrival time of each piece.

#include "framework/private/log/LogFindBar.h"
#include "framework/private/log/LogView.h"
#include "testing/Testing.h"
#include "text/ArrivalTimes.h"
#include "text/EditBuffer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using afx::EditBuffer;
using afx::LogView;
using namespace std::string_literals;

namespace {

class LogDisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        buffer->SetReadOnly(true);
        window.resize(420, 320);
        // The log takes the upper part of the window; the line edit below it is there as another
        // place for the focus.
        view.setGeometry(0, 0, 420, 280);
        other.setGeometry(0, 290, 420, 30);
        window.show();
        AfxPumpPending();
    }

    // Adds text the way a followed log grows: the caret goes to the end and the view scrolls to it
    // before the bytes go in. Without the move, ReplaceSel would overwrite whatever is selected.
    void Append(const std::string& bytes)
    {
        buffer->SetSel(buffer->GetLength(), buffer->GetLength());
        view.ScrollCaret();
        buffer->ReplaceSel(bytes, false);
    }

    // Kinds by the first letter of a line: S, E or anything else.
    void UseKinds()
    {
        afx::LogViewOptions options = view.Options();
        options.kinds = { { "*", 1 }, { ">", 2 }, { "<", 0 } };
        // The result is an index into kinds above. The count is tested first because an empty line
        // has no first byte to read; it falls under the last kind, 2.
        options.classify = [](const char* bytes, size_t count) {
            return count == 0 ? 2 : bytes[0] == 'S' ? 0 : bytes[0] == 'E' ? 1 : 2;
        };
        view.SetOptions(options);
    }

    void ShowControls(bool show)
    {
        afx::LogViewOptions options = view.Options();
        options.showControls = show;
        view.SetOptions(options);
    }

    // Types the find text and runs a search to its end.
    void Find(const QString& text, int direction, bool matchCase = false)
    {
        // The bar is shown before anything is asked of it. A direction of 1 goes forward, -1 goes
        // back, and 0 is used for a first search from the caret.
        view.ShowFindBar();
        afx::LogFindBar* bar = view.FindBar();
        {
            // Set as they stand before the search, without searching.
            const QSignalBlocker blocker(bar->MatchCaseBox());
            bar->MatchCaseBox()->setChecked(matchCase);
        }
        bar->Field()->setText(text);
        view.FindNext(direction);
        // The search goes on while events are handled, so its result is there only when
        // IsSearching() turns false. A failure here ends this helper, not the test that called it.
        ASSERT_TRUE(AfxPumpUntil([&] { return !view.IsSearching(); }));
    }

    std::pair<size_t, size_t> Selection() const { return { buffer->GetSelStart(), buffer->GetSelEnd() }; }

    // The whole character has to lie within the viewport. An invalid rectangle, for an offset that
    // is not laid out, counts as out of sight.
    bool InSight(size_t offset)
    {
        QRect rect = view.CharacterRect(offset);
        return rect.isValid() && view.viewport()->rect().contains(rect);
    }

    // Declared before the view and the line edit, which are its children but not on the heap.
    // Members are destroyed in reverse order, so the children leave first and the window finds
    // none to delete.
    QWidget window;
    std::shared_ptr<EditBuffer> buffer = std::make_shared<EditBuffer>();
    LogView view { buffer, &window };
    QLineEdit other { &window };
};

TEST_F(LogDisplayTest, ControlBytesShowAsMarksWhereTheyStandAndOnlyWhenAsked)
{
    // SOH, CR LF, an invalid byte, TAB, DEL, a lone CR, ESC and an LF alone.
    buffer->SetText("a\x01"
                    "b\r\n\xff"
                    "c\tZ\x7f\r!\x1b\n"s);
    EXPECT_TRUE(view.MarkAt(1).text.isEmpty()) << "off by default";

    ShowControls(true);
    struct Case {
        size_t offset;
        const char* mark;
        int row;
    };
    // Offsets count every byte: CR and LF of the first line are 3 and 4, so the second row begins
    // at 5. The lone CR at 10 gets a mark but starts no row, as ESC at 12 is still on row 1.
    const Case cases[] = { { 0, "", 0 }, { 1, "SOH", 0 }, { 2, "", 0 }, { 3, "CR", 0 }, { 4, "LF", 0 }, { 5, "xFF", 1 },
        { 7, "TAB", 1 }, { 9, "DEL", 1 }, { 10, "CR", 1 }, { 12, "ESC", 1 }, { 13, "LF", 1 } };
    const int height = view.GetRowHeight();
    for (const Case& c : cases) {
        LogView::ShownMark mark = view.MarkAt(c.offset);
        EXPECT_EQ(mark.text.toStdString(), c.mark) << c.offset;
        // Where no mark is expected there is no rectangle to check either.
        if (*c.mark) {
            EXPECT_EQ(mark.rect.top(), c.row * height) << c.offset;
        }
    }
    // Each mark stands between the characters around it, in order.
    EXPECT_GE(view.MarkAt(1).rect.left(), view.CharacterRect(0).right());
    EXPECT_LE(view.MarkAt(1).rect.right(), view.CharacterRect(2).left());
    EXPECT_GE(view.MarkAt(3).rect.left(), view.CharacterRect(2).right());
    EXPECT_GT(view.MarkAt(4).rect.left(), view.MarkAt(3).rect.right());
    EXPECT_LE(view.MarkAt(10).rect.right(), view.CharacterRect(11).left());

    // A double click on a mark selects its byte, not the letters around it.
    const QPoint at = view.MarkAt(1).rect.center();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &click);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(1, 2)));

    ShowControls(false);
    EXPECT_TRUE(view.MarkAt(1).text.isEmpty());
    EXPECT_TRUE(view.MarkAt(3).text.isEmpty());
    // The marks are a matter of display: switching them on and off leaves the bytes as they were.
    EXPECT_EQ(buffer->GetText(),
        "a\x01"
        "b\r\n\xff"
        "c\tZ\x7f\r!\x1b\n"s);
}

TEST_F(LogDisplayTest, TheMarginShowsEachLinesKindAndMarksEveryContinuedRow)
{
    UseKinds();
    // 305 bytes, far too long for a pane 420 pixels wide, so the line takes several rows. Its "E"
    // makes it kind 1.
    std::string wrapped = "Echo " + std::string(300, 'w');
    buffer->SetText("Status line\r\n" + wrapped + "\r\nfrom the peer\r\n");
    EXPECT_GT(view.TextLeft(), 2) << "a margin before the text";

    auto margin = view.MarginAt(0);
    EXPECT_EQ(margin.kind, 0);
    EXPECT_FALSE(margin.continuation);
    margin = view.MarginAt(1);
    EXPECT_EQ(margin.kind, 1);
    EXPECT_FALSE(margin.continuation);
    int row = 2;
    // Stops at the first row that is not a continuation. Each row passed must repeat the kind of
    // its line, and row ends up as the number of the next line's first row.
    for (; view.MarginAt(row).continuation; ++row)
        EXPECT_EQ(view.MarginAt(row).kind, 1) << row;
    EXPECT_GT(row, 2) << "the long line wraps";
    // The rows of the wrapped line are the ones the layout gives it.
    EXPECT_EQ(view.CharacterRect(13 + wrapped.size() - 1).top(), (row - 1) * view.GetRowHeight());
    margin = view.MarginAt(row);
    EXPECT_EQ(margin.kind, 2);
    EXPECT_FALSE(margin.continuation);
    // The empty row at the end is no line yet and gets -1, although classify would answer 2 for no
    // bytes.
    EXPECT_EQ(view.MarginAt(row + 1).kind, -1) << "nothing after the last line break";
}

TEST_F(LogDisplayTest, NextAndPreviousWrapAroundAndSelectEachMatch)
{
    // Without case the matches stand at 4, 12 and 22: the first two lines have 8 bytes each, and
    // "three " adds 6 to 16.
    buffer->SetText("one x1\r\ntwo X2\r\nthree x3\r\n"s);
    buffer->SetSel(0, 0);
    Find("x", 0);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(4, 5)));
    // From 4 the search goes to 12 and 22, then wraps to 4 and reaches 12 again. The backward list
    // starts from this 12.
    const size_t forward[] = { 12, 22, 4, 12 };
    for (size_t at : forward) {
        Find("x", 1);
        EXPECT_EQ(Selection().first, at);
    }
    const size_t back[] = { 4, 22, 12 };
    for (size_t at : back) {
        Find("x", -1);
        EXPECT_EQ(Selection().first, at);
    }
    Find("x", 1, true);
    EXPECT_EQ(Selection().first, 22u) << "X2 does not match with case";
    // The find text takes escapes: \x32 is the digit 2, so this looks for "X2" with its CR LF,
    // four bytes from 12 to 16. The search starts at 22 and has to wrap to get there.
    Find("X\\x32\\r\\n", 1, true);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(12, 16)));
    EXPECT_EQ(view.FindBar()->Status(), "");
    Find("x9", 1);
    EXPECT_EQ(view.FindBar()->Status(), "not found");
    // A failed search collapses the selection that the last match had left, so the old match is
    // not taken for an answer.
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(12, 12))) << "the last match no longer shows as one";
    buffer->SetSel(0, 3);
    Find("x9", 1);
    EXPECT_EQ(Selection(), (std::pair<size_t, size_t>(0, 3))) << "a selection of the user's own stays";
    // An escape that is not known has to be reported in the status, whatever its wording.
    Find("x\\q", 1);
    EXPECT_NE(view.FindBar()->Status(), "");
    Find("x9", 1);
    // Text that arrives later does not change the answer already given, even though it contains
    // what was looked for. Only replacing the whole text clears it.
    Append("x9 came\r\n");
    EXPECT_EQ(view.FindBar()->Status(), "not found") << "an answer about the text searched";
    buffer->SetText("a log opened later\r\n"s);
    EXPECT_EQ(view.FindBar()->Status(), "") << "no answer about a text that is gone";
}

TEST_F(LogDisplayTest, TabStopsFallEveryEightCharacterWidthsOfTheFont)
{
    buffer->SetText("a\tb\r\n\tc\r\nabcdefghi\tj\r\n"s);
    view.CatchUp();
    // A stop is eight times the advance of a space, kept as a fraction; the allowance of 1.5
    // pixels below is for rectangles in whole pixels.
    const qreal stop = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char(' ')) * 8;
    const int left = view.CharacterRect(0).left();
    // The offsets are those of "b", "c" and "j", each behind a tab. One letter or none before the
    // tab leads to the first stop; nine letters have passed it, so "j" stands at the second.
    for (auto [offset, stops] : { std::pair<size_t, int> { 2, 1 }, { 6, 1 }, { 19, 2 } })
        EXPECT_NEAR(view.CharacterRect(offset).left() - left, stops * stop, 1.5) << offset;
}

TEST_F(LogDisplayTest, TheMarginTakesAtMostAQuarterOfThePaneWhateverTheFont)
{
    view.setGeometry(0, 0, 800, 280);
    UseKinds();
    afx::LogViewOptions options = view.Options();
    // Kinds and times together make the margin as wide as these options let it be.
    options.showTimes = true;
    view.SetOptions(options);
    Append("S status\r\n");
    view.CatchUp();
    const int small = view.TextLeft();
    EXPECT_LT(small, view.viewport()->width() / 4) << "a small font's margin is its own";
    // At 60 points the same margin would grow with the font, so the limit has to take hold. The
    // check below allows 2 pixels over the quarter.
    options.font = QFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), 60).toString();
    view.SetOptions(options);
    view.CatchUp();
    EXPECT_GT(view.TextLeft(), small);
    EXPECT_LE(view.TextLeft(), view.viewport()->width() / 4 + 2);
    EXPECT_LT(view.CharacterRect(2).right(), view.viewport()->width()) << "the text still shows";
}

// A font the log cannot show well gives way to the system's fixed font.
TEST_F(LogDisplayTest, AFontOutsideSixToSeventyTwoPointsOrOfNoKnownFamilyFallsBack)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo gives the family really in use. The name in a QFont may be only an alias, which
    // would muddle a test about known families.
    const QString family = QFontInfo(fixed).family();
    struct Row {
        QString font;
        bool taken;
    };
    // Both ends of the range are included: 6 and 72 are taken, 5 and 73 are not.
    const Row rows[] = {
        { QFont(family, 6).toString(), true },
        { QFont(family, 72).toString(), true },
        { QFont(family, 5).toString(), false },
        { QFont(family, 73).toString(), false },
        { QFont(QStringLiteral("No Such Family Here"), 12).toString(), false },
        { QStringLiteral("not a font description"), false },
    };
    for (const Row& row : rows) {
        afx::LogViewOptions options = view.Options();
        options.font = row.font;
        view.SetOptions(options);
        // A refused font leaves the view with exactly the system's fixed font, and UsableLogFont
        // must come to the same verdict as the view.
        EXPECT_EQ(view.font() != fixed, row.taken) << row.font.toStdString();
        EXPECT_EQ(afx::UsableLogFont(row.font).has_value(), row.taken) << row.font.toStdString();
    }
}

TEST_F(LogDisplayTest, TheCurrentMatchIsBroughtIntoViewFromFarAway)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    buffer->SetText(text);
    buffer->SetSel(0, 0);
    view.CatchUp();
    const size_t target = text.find("line 19999");
    // Fatal, since the test would prove nothing if the target were in sight from the start.
    ASSERT_FALSE(InSight(target));
    Find("line 19999", 1);
    EXPECT_EQ(Selection().first, target);
    EXPECT_TRUE(InSight(target));
    Find("line 7\\r", -1);
    EXPECT_EQ(Selection().first, text.find("line 7\r"));
    EXPECT_TRUE(InSight(Selection().first));
}

TEST_F(LogDisplayTest, ALogFollowedAtItsEndStaysAtItsEndThroughEveryDisplayChange)
{
    struct Change {
        const char* name;
        std::function<void(LogView&)> apply;
    };
    // Each change starts from the options in force and alters one thing, so a failure points to
    // that change.
    const Change changes[] = {
        { "a larger font",
            [](LogView& v) {
                afx::LogViewOptions options = v.Options();
                QFont font = v.font();
                font.setPointSize(font.pointSize() * 2);
                options.font = font.toString();
                v.SetOptions(options);
            } },
        { "arrival times",
            [](LogView& v) {
                afx::LogViewOptions options = v.Options();
                options.showTimes = true;
                v.SetOptions(options);
            } },
        { "control marks",
            [](LogView& v) {
                afx::LogViewOptions options = v.Options();
                options.showControls = true;
                v.SetOptions(options);
            } },
        { "a narrower pane", [](LogView& v) { v.resize(v.width() / 2, v.height()); } },
        { "a lower pane", [](LogView& v) { v.resize(v.width(), v.height() / 2); } },
    };
    for (const Change& change : changes) {
        // Size, options and text are set back in each round, so that no change adds to the one
        // before.
        view.setGeometry(0, 0, 420, 280);
        view.SetOptions({});
        buffer->SetText(""s);
        for (int i = 0; i < 200; ++i)
            Append(
                "250-a reply line long enough to wrap once the pane is narrow, number " + std::to_string(i) + "\r\n");
        view.CatchUp();
        // The last three bytes are a digit, CR and LF, so this is the last visible character.
        const size_t last = buffer->GetLength() - 3;
        // The log has to be at its end before the change, or staying there would mean nothing.
        ASSERT_TRUE(InSight(last)) << change.name;
        change.apply(view);
        AfxPumpPending();
        view.CatchUp();
        EXPECT_TRUE(InSight(last)) << change.name;
    }
    // A view scrolled back from the end keeps its place instead.
    view.setGeometry(0, 0, 420, 280);
    view.SetOptions({});
    buffer->SetSel(0, 0);
    view.ScrollCaret();
    view.CatchUp();
    const size_t top = view.GetTopOffset();
    // A narrower pane wraps the lines anew. The offset at the top must stay the same, so the
    // reader's place does not move.
    view.resize(300, 280);
    AfxPumpPending();
    EXPECT_EQ(view.GetTopOffset(), top);
}

TEST_F(LogDisplayTest, EscapeClosesTheFindBarAndGivesTheFocusBack)
{
    // The focus starts outside the log, so that closing the bar has somewhere else to return it
    // to.
    other.setFocus();
    ASSERT_TRUE(AfxPumpUntil([&] { return other.hasFocus(); }));
    view.ShowFindBar();
    QLineEdit* field = view.FindBar()->Field();
    ASSERT_TRUE(AfxPumpUntil([&] { return field->hasFocus(); }));
    EXPECT_TRUE(view.FindBar()->isVisible());
    EXPECT_LE(view.viewport()->geometry().bottom(), view.FindBar()->geometry().top()) << "under the text";

    // The bar speaks in the desktop's font, whatever font the log is read in.
    afx::LogViewOptions options = view.Options();
    QFont large = view.font();
    large.setPointSize(40);
    options.font = large.toString();
    view.SetOptions(options);
    EXPECT_EQ(QFontInfo(view.font()).pointSize(), 40);
    // Every widget inside the bar is compared with the font Qt gives its class, so a part that
    // took over the log's 40 points is named in the message.
    for (QWidget* part : view.FindBar()->findChildren<QWidget*>())
        EXPECT_EQ(part->font().toString().toStdString(), QApplication::font(part).toString().toStdString())
            << part->metaObject()->className();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the field, where the user's keys go while the bar is open.
    QCoreApplication::sendEvent(field, &escape);
    EXPECT_FALSE(view.FindBar()->isVisible());
    EXPECT_TRUE(AfxPumpUntil([&] { return other.hasFocus(); }));
}

TEST_F(LogDisplayTest, EachPieceAppendedAtALineStartCarriesItsTimeInOrder)
{
    // The clock is read before and after the appends, and every recorded time must lie between the
    // two readings.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    std::vector<size_t> starts;
    for (int i = 0; i < 50; ++i) {
        starts.push_back(buffer->GetLength());
        // A piece of two lines, then its CR LF as an append of its own.
        Append("piece " + std::to_string(i) + "\r\nsecond line");
        // This append begins in the middle of a line and so gets no time of its own. That is why
        // 50 pieces, and not 100, are counted below.
        Append("\r\n");
    }
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(view.Times().GetCount(), starts.size()) << "one time a piece";
    std::int64_t last = before;
    for (size_t start : starts) {
        auto time = view.Times().TimeAt(start);
        ASSERT_TRUE(time) << start;
        EXPECT_GE(*time, last);
        EXPECT_LE(*time, after);
        last = *time;
        // The piece's second line is part of it.
        EXPECT_EQ(view.Times().TimeAt(start + 9), time);
    }

    // Shown, each line's time stands in the margin; copied, before each line.
    afx::LogViewOptions options = view.Options();
    options.showTimes = true;
    view.SetOptions(options);
    EXPECT_EQ(view.MarginAt(0).time.size(), 12) << view.MarginAt(0).time.toStdString();
    buffer->SetSel(0, buffer->GetLineStart(2));
    std::string copied = view.SelectionWithTimes();
    // Each of the two lines gets 13 bytes in front, the 12 of the time and one separator. With 9
    // and 13 bytes of text that makes 26 + 22 = 48.
    EXPECT_EQ(copied.size(), 2 * 13 + buffer->GetLineStart(2));
    EXPECT_EQ(copied.substr(13, 9), "piece 0\r\n");
    EXPECT_EQ(copied[2], ':');

    buffer->SetText("new text");
    EXPECT_EQ(view.Times().GetCount(), 0u) << "a new text has no times";
}

TEST(ArrivalTimesTest, EachPieceTakesAtMostEightBytesAndTimesNeverGoBack)
{
    afx::ArrivalTimes times;
    // Enough groups that the last one, partly filled, counts little.
    const size_t pieces = 100 * afx::ArrivalTimes::kGroupEntries + 17;
    std::int64_t now = 1'700'000'000'000;
    for (size_t i = 0; i < pieces; ++i) {
        // The clock steps back now and then; the times recorded do not.
        now += i % 100 == 99 ? -5 : 3;
        times.Record(i * 66, now);
    }
    EXPECT_EQ(times.GetCount(), pieces);
    // The budget covers everything the object uses, groups included, and so holds only on average
    // over many pieces.
    EXPECT_LE(times.GetBytesUsed(), 8 * pieces);
    std::int64_t last = 0;
    for (size_t i = 0; i < pieces; ++i) {
        // Pieces are 66 bytes apart, so ten bytes in is still inside piece i.
        std::int64_t time = *times.TimeAt(i * 66 + 10);
        ASSERT_GE(time, last) << i;
        last = time;
    }
    // A piece past 4 GiB or hours later starts a group of its own.
    times.Record(size_t { 5 } << 30, now + 6 * 3600 * 1000);
    EXPECT_EQ(times.TimeAt((size_t { 5 } << 30) + 1), now + 6 * 3600 * 1000);
    // The byte just before the new piece still belongs to the last of the old ones, however wide
    // the gap.
    EXPECT_EQ(times.TimeAt((size_t { 5 } << 30) - 1), last);
    // Forgetting from 66 drops the piece that starts right there and all after it, leaving only
    // the one at 0.
    times.ForgetFrom(66);
    EXPECT_EQ(times.GetCount(), 1u);
    EXPECT_FALSE(times.TimeAt(0) == std::nullopt);
}

} // namespace
