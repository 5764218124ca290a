#pragma once

// What the fault scenarios share: the whole application connected to a
// loopback peer, waits on the application's own socket that do not run the
// event loop (so that what the peer did is all waiting before the
// application looks), and the comparison of what the peer sent with what the
// log shows of it.

#include "support/LoopbackPeer.h"
#include "support/app/TarnlinkFixture.h"

#include "resources/Resource.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The log's received pieces: its entries without the "TarnLink " prefix, each
// without the CR LF the log adds to it. Every entry of the log ends in CR LF
// and a piece never holds an LF, so the log is cut at LF and one CR is taken
// off each cut.
std::vector<std::string_view> ReceivedPieces(std::string_view log);

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull);

// What the peer sent beside the pieces the log shows of it. They are equal
// when the pieces, in order, are the stream with its LF bytes taken out, and
// each piece is a run of the stream that no LF cuts: joined with an LF where
// the stream had one or more, or with nothing where a read ended mid-line,
// the pieces give back the stream (less LF bytes before the first piece and
// after the last). No piece is longer than one read.
struct ReceivedComparison {
    std::size_t sentBytes = 0; // LF bytes not counted
    std::size_t loggedBytes = 0;
    std::uint64_t sentDigest = 0;
    std::uint64_t loggedDigest = 0;
    std::size_t pieces = 0;
    std::size_t longestPiece = 0;
    // Where the first piece parts from the stream; empty when none does.
    std::string mismatch;
    // How far into the stream the pieces reach.
    std::size_t streamCovered = 0;
    std::size_t streamSize = 0;

    // Every byte the log shows is the stream's, in its place.
    bool Faithful() const { return mismatch.empty() && longestPiece <= 1024; }
    // And the log shows all of it.
    bool Equal() const
    {
        return Faithful() && streamCovered == streamSize && sentBytes == loggedBytes && sentDigest == loggedDigest;
    }
};

ReceivedComparison CompareReceived(std::string_view sent, std::string_view log);
std::ostream& operator<<(std::ostream& out, const ReceivedComparison& comparison);

// The process's open descriptors once the toolkit's pooled threads are gone:
// it paints with their help, and each holds a descriptor of its own for as
// long as it lives.
int SteadyDescriptorCount();

class ReliabilityTest : public TarnlinkFixture {
protected:
    void SetUp() override;

    // Make Connection to the peer; returns the status line it logs.
    std::string Connect(LoopbackPeer& peer);
    // Puts text in the input pane and presses Enter.
    void SendTyped(const std::string& text);
    // The application's end of the connection.
    int AppSocket() const;
    // Without running the event loop: until at least nBytes wait unread at
    // the application's end.
    bool WaitUnread(std::size_t nBytes) const;
    // Without running the event loop: until every byte the application sent
    // has been taken by the peer's system (nothing waits in its send queue).
    bool WaitSent() const;
    // Without running the event loop: until the peer's FIN or reset has
    // reached the application's end.
    bool WaitPeerEnded() const;
    // Runs the event loop until the application has ended the connection.
    bool WaitDisconnected(int timeoutMs = 10000) const;

    static constexpr const char* kClosedLine = "TarnLink Status>Connection closed by server\r\n";
    static constexpr const char* kResetLine = "TarnLink Status>Connection reset by server\r\n";
};
