/*
 * Judges whether the log shows what a peer sent, and lets a test line up socket events before the
 * application reacts. CompareReceived walks the sent stream alongside the pieces that
 * ReceivedPieces cuts from the log, and chains Fnv1a over both sides. The fixture starts the
 * application and connects it to a peer. Its waits on AppSocket query the kernel directly, whereas
 * WaitDisconnected pumps events so that the application can read and close.
 */
#include "ReliabilityFixture.h"

#include "support/ProcessState.h"

#include <QThreadPool>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <functional>

// The views point into the log's own storage, so the caller must keep that text alive while using
// them.
std::vector<std::string_view> ReceivedPieces(std::string_view log)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start < log.size();) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            end = log.size();
        std::string_view entry = log.substr(start, end - start);
        // Only one CR goes: a logged "abc\r\r\n" yields "abc\r", keeping the CR the peer sent.
        if (!entry.empty() && entry.back() == '\r')
            entry.remove_suffix(1);
        if (!entry.starts_with("TarnLink "))
            pieces.push_back(entry);
        start = end + 1;
    }
    return pieces;
}

// Passing the previous result as hash continues the digest, so hashing "ab" then "cd" equals
// hashing "abcd", wherever the cuts fall.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash)
{
    for (char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

ReceivedComparison CompareReceived(std::string_view sent, std::string_view log)
{
    ReceivedComparison result;
    result.sentDigest = Fnv1a({});
    result.loggedDigest = Fnv1a({});
    for (std::size_t start = 0; start < sent.size();) {
        std::size_t end = std::min(sent.find('\n', start), sent.size());
        result.sentBytes += end - start;
        result.sentDigest = Fnv1a(sent.substr(start, end - start), result.sentDigest);
        start = end + 1;
    }
    std::size_t at = 0;
    for (std::string_view piece : ReceivedPieces(log)) {
        ++result.pieces;
        result.loggedBytes += piece.size();
        result.longestPiece = std::max(result.longestPiece, piece.size());
        result.loggedDigest = Fnv1a(piece, result.loggedDigest);
        // After the first mismatch the offset means nothing, but the totals and digest still cover
        // the remaining pieces.
        if (!result.mismatch.empty())
            continue;
        // For "ab\n\ncd" logged as "ab" and "cd", at goes 0, 2, skips to 4, then reaches 6. A
        // piece that ran across an LF would fail the comparison.
        while (at < sent.size() && sent[at] == '\n')
            ++at;
        if (sent.substr(at, piece.size()) != piece) {
            result.mismatch = "piece " + std::to_string(result.pieces) + " (" + std::to_string(piece.size())
                + " bytes) is not the stream at offset " + std::to_string(at);
            continue;
        }
        at += piece.size();
    }
    // Trailing LFs leave no piece, so they are stepped over to let streamCovered reach streamSize.
    while (at < sent.size() && sent[at] == '\n')
        ++at;
    result.streamCovered = at;
    result.streamSize = sent.size();
    return result;
}

std::ostream& operator<<(std::ostream& out, const ReceivedComparison& c)
{
    return out << "sent " << c.sentBytes << " bytes (digest " << std::hex << c.sentDigest << "), logged " << std::dec
               << c.loggedBytes << " bytes (digest " << std::hex << c.loggedDigest << std::dec << ") in " << c.pieces
               << " pieces, the longest " << c.longestPiece << "; the pieces reach " << c.streamCovered
               << " of the stream's " << c.streamSize << " bytes" << (c.mismatch.empty() ? "" : "; ") << c.mismatch;
}

int SteadyDescriptorCount()
{
    QThreadPool::globalInstance()->waitForDone();
    return OpenDescriptorCount();
}

void ReliabilityTest::SetUp()
{
    TarnlinkFixture::SetUp();
    Start();
}

std::string ReliabilityTest::Connect(LoopbackPeer& peer)
{
    peer.accept();
    MakeConnection(peer.port());
    EXPECT_TRUE(Connected());
    EXPECT_TRUE(peer.waitUntil([&] { return peer.connected(); }));
    return Connected() ? MadeLines(peer.port()) : "";
}

void ReliabilityTest::SendTyped(const std::string& text)
{
    input->SetFocus();
    input->SetWindowText(text.c_str());
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
}

int ReliabilityTest::AppSocket() const
{
    return Connected() ? static_cast<int>(frame->m_pSocket->m_hSocket) : -1;
}

bool ReliabilityTest::WaitUnread(std::size_t nBytes) const
{
    int fd = AppSocket();
    return LoopbackPeer::waitWithoutEvents([&] {
        int unread = 0;
        return ::ioctl(fd, SIOCINQ, &unread) == 0 && static_cast<std::size_t>(unread) >= nBytes;
    });
}

bool ReliabilityTest::WaitSent() const
{
    int fd = AppSocket();
    return LoopbackPeer::waitWithoutEvents([&] {
        int queued = 0;
        // SIOCOUTQ counts bytes not yet acknowledged, so zero says nothing about whether the
        // peer's program read them.
        return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
    });
}

bool ReliabilityTest::WaitPeerEnded() const
{
    // POLLRDHUP must be requested, while POLLHUP and POLLERR are reported regardless. With no
    // connection the descriptor is -1, which poll ignores, so the wait times out and returns
    // false.
    pollfd item { AppSocket(), POLLRDHUP, 0 };
    return ::poll(&item, 1, 5000) == 1 && (item.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

bool ReliabilityTest::WaitDisconnected(int timeoutMs) const
{
    return AfxPumpUntil([&] { return frame->m_pSocket == nullptr; }, timeoutMs);
}
