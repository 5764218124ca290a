// The log view alone: the bare event-loop receiver (one 1,024-byte recv for
// each read notification) feeding what it reads, split at LF as the log pane
// splits it, straight into the log's byte model and its virtualised view,
// shown on the screen Qt is given. No window framework, no messages: next to
// TarnLink it tells what the framework's path from the socket to the log
// costs, and next to the bare loop what the log itself costs.
//
//   tl_view_drain PORT

#include "Loopback.h"

#include "framework/private/log/LogView.h"
#include "text/EditBuffer.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tl_view_drain PORT\n");
        return 1;
    }
    auto model = std::make_shared<afx::EditBuffer>();
    afx::EditBuffer& buffer = *model;
    afx::LogView view { model };
    buffer.SetReadOnly(true);
    view.resize(1440, 700);
    view.show();
    QCoreApplication::processEvents();

    auto append = [&](std::string_view bytes) {
        buffer.SetSel(buffer.GetLength(), buffer.GetLength());
        view.ScrollCaret();
        buffer.ReplaceSel(bytes, false);
    };

    int fd = bench::ConnectLoopback(static_cast<unsigned short>(std::stoi(argv[1])));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    long long total = 0;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char data[1024];
        ssize_t got = recv(fd, data, sizeof data, 0);
        if (got > 0) {
            total += got;
            std::string_view rest(data, static_cast<std::size_t>(got));
            while (!rest.empty()) {
                std::size_t end = rest.find('\n');
                std::string_view piece = rest.substr(0, end);
                if (!piece.empty()) {
                    append(piece);
                    append("\r\n");
                }
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            }
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        notifier.setEnabled(false);
        close(fd);
        QCoreApplication::quit();
    });
    app.exec();
    std::printf("bytes=%lld log_bytes=%zu peak_kb=%ld\n", total, buffer.GetLength(), bench::PeakResidentKb());
    return 0;
}
