#pragma once

// CLineAnnouncer: what a screen reader says of what arrives in the log. Each
// line received is spoken, at most one announcement every kQuietMs, so that a
// flood is summed up as "N lines received"; a status line (a connection event)
// is spoken at once, without its prefix. It speaks only while the focus is in
// the main window, and costs nothing while no screen reader listens.
//
// It is a hidden window, for its timer.

#include "framework/Wnd.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class CLineAnnouncer : public CWnd {
public:
    enum Speech { speakNot, speakReceived, speakAlways };
    // How a whole line is spoken, given the kind of the append that began
    // it (-1 when it named none); it may take the line's prefix off.
    using Classifier = std::function<Speech(int nKind, std::string_view& line)>;

    static constexpr UINT kQuietMs = 500;
    // The most of one line that is spoken.
    static constexpr std::size_t kMaxSpoken = 1024;

    explicit CLineAnnouncer(Classifier classify);
    ~CLineAnnouncer() override;

    void SetSpeakReceived(BOOL bSpeak) { m_bSpeakReceived = bSpeak; }
    BOOL GetSpeakReceived() const { return m_bSpeakReceived; }

    // Bytes appended to the log by a writer of nKind: each line they end is
    // spoken as its kind says.
    void OnAppended(const char* lpBytes, std::size_t nLength, int nKind);

protected:
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    void OnLine(int nKind, std::string_view line);
    void Speak(const CString& strText);
    // Speaks the received lines held back: the line, or how many came.
    void SpeakHeldBack();

    Classifier m_classify;
    BOOL m_bSpeakReceived = TRUE;
    // The line being appended, as much of it as is spoken, and the kind of
    // the append that began it.
    std::string m_line;
    int m_nLineKind = -1;
    // Received lines held back since the last announcement, and the last of them.
    int m_nHeldBack = 0;
    std::string m_lastHeldBack;
    std::chrono::steady_clock::time_point m_lastSpoken;
    bool m_bTimerSet = false;
};
