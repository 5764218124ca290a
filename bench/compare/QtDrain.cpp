// The bare event-loop receiver: connects to 127.0.0.1:PORT and, from a Qt
// event loop, does one 1,024-byte recv for each read notification of a
// QSocketNotifier, until the peer closes. It keeps nothing and shows nothing:
// the limit of reading 1,024 bytes a notification through an event loop.
//
//   tl_qt_drain PORT

#include "Loopback.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tl_qt_drain PORT\n");
        return 1;
    }
    int fd = bench::ConnectLoopback(static_cast<unsigned short>(std::stoi(argv[1])));
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    long long total = 0;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            total += got;
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        notifier.setEnabled(false);
        close(fd);
        QCoreApplication::quit();
    });
    app.exec();
    std::printf("bytes=%lld peak_kb=%ld\n", total, bench::PeakResidentKb());
    return 0;
}
