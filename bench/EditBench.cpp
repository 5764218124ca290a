// Figures for the edit controls: appending to the log as the log pane does,
// against a QPlainTextEdit fed through QTextCursor; memory per byte of log;
// cost per line as the log grows; scrolling to a random place of a long log
// and repainting.

#include "framework/Document.h"
#include "framework/EditView.h"
#include "framework/FrameWnd.h"
#include "framework/WinApp.h"
#include "framework/private/log/LogView.h"
#include "framework/private/qt/Peer.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The bytes the allocator has handed out and not had back.
size_t HeapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::string Line(size_t n)
{
    std::string line = std::to_string(n);
    line.resize(64, '.');
    return line;
}

// The log pane: a read-only edit view of a document, 800 x 600. An append
// is the log's: the text's length, the caret to the end, scroll it into
// view, the line, CR LF, the document's modified flag cleared. The event
// loop runs every 1,000 lines, as it would between socket reads.
struct LogPane {
    CDocument doc;
    CWnd parent;
    CEditView* view = new CEditView;

    LogPane()
    {
        parent.CreateEx(0, nullptr, "Log", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0);
        CCreateContext context;
        context.m_pCurrentDoc = &doc;
        view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW | ES_READONLY, CRect(0, 0, 800, 600), &parent, 1, &context);
        QCoreApplication::processEvents();
    }
    ~LogPane()
    {
        parent.DestroyWindow();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Append(const std::string& line)
    {
        int end = view->GetWindowTextLength();
        view->SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
        view->SendMessage(EM_SCROLLCARET, 0, 0);
        view->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(line.c_str()));
        view->SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("\r\n"));
        doc.SetModifiedFlag(FALSE);
    }
    QWidget* Widget() const { return view->GetNativePeer()->widget(); }
};

double AppendLog(LogPane& pane, size_t lines)
{
    auto start = Clock::now();
    for (size_t n = 0; n < lines; ++n) {
        pane.Append(Line(n));
        if (n % 1000 == 999)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return Seconds(start);
}

double AppendPlainTextEdit(size_t lines)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(800, 600);
    edit.show();
    auto start = Clock::now();
    for (size_t n = 0; n < lines; ++n) {
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::End);
        edit.setTextCursor(cursor);
        edit.ensureCursorVisible();
        cursor.insertText(QString::fromStdString(Line(n)));
        cursor.insertText(QStringLiteral("\r\n"));
        if (n % 1000 == 999)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    AfxWinInit(argc, argv);
    // The QPlainTextEdit side is slow: by default it runs a tenth of the
    // lines; --full runs it for all of them.
    bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;

    const size_t lines = 1000000;
    const size_t plainLines = full ? lines : lines / 10;
    std::printf("Appending lines of 64 bytes, each as WM_GETTEXTLENGTH, EM_SETSEL, EM_SCROLLCARET and two "
                "EM_REPLACESEL\n");
    double ours;
    {
        LogPane pane;
        ours = AppendLog(pane, lines) / lines;
    }
    double plain = AppendPlainTextEdit(plainLines) / plainLines;
    std::printf("  CEditView over the byte model:%9.3f us a line (%zu lines)\n", ours * 1e6, lines);
    std::printf("  QPlainTextEdit + QTextCursor: %9.3f us a line (%zu lines)\n", plain * 1e6, plainLines);
    std::printf("  ratio: %.0f times faster\n\n", plain / ours);

    std::printf("Cost per line as the log grows, and memory per byte of log\n");
    for (size_t count : { size_t { 10000 }, size_t { 100000 }, size_t { 1000000 }, size_t { 10000000 } }) {
        auto pane = std::make_unique<LogPane>();
        size_t before = HeapInUse(); // the window itself is not the log's
        double seconds = AppendLog(*pane, count);
        size_t grown = HeapInUse() - before;
        std::printf("  %8zu lines: %7.3f us a line, %.3f bytes of heap a byte of log\n", count, seconds / count * 1e6,
            static_cast<double>(grown) / pane->view->GetWindowTextLength());
        if (count != 10000000)
            continue;

        std::printf("\nScrolling a log of %zu lines to a random place and repainting (800 x 600)\n", count);
        QImage image(pane->Widget()->size(), QImage::Format_ARGB32_Premultiplied);
        auto* display = dynamic_cast<afx::LogView*>(pane->Widget());
        std::mt19937_64 random(1);
        double worst = 0, total = 0;
        const int trials = 200;
        for (int i = 0; i < trials; ++i) {
            auto offset = static_cast<WPARAM>(random() % static_cast<size_t>(pane->view->GetWindowTextLength()));
            auto start = Clock::now();
            pane->view->SendMessage(EM_SETSEL, offset, static_cast<LPARAM>(offset));
            pane->view->SendMessage(EM_SCROLLCARET, 0, 0);
            display->CatchUp();
            pane->Widget()->render(&image);
            double seconds = Seconds(start);
            worst = std::max(worst, seconds);
            total += seconds;
        }
        std::printf("  mean %.3f ms, worst %.3f ms over %d places\n", total / trials * 1e3, worst * 1e3, trials);
    }
    return 0;
}
