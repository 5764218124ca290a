/*
 * Cuts appended log bytes into lines, has m_classify judge each, and speaks it at once, holds it
 * back or passes over it. OnAppended feeds OnLine, and the timer or a status line releases what is
 * held through SpeakHeldBack. Speak stamps m_lastSpoken, from which the next quiet period is
 * counted, whatever kind of line was spoken.
 */
#include "shell/LineAnnouncer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT_PTR kHeldBackTimer = 1;

} // namespace

BEGIN_MESSAGE_MAP(CLineAnnouncer, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

CLineAnnouncer::CLineAnnouncer(Classifier classify)
    : m_classify(std::move(classify))
{
}

CLineAnnouncer::~CLineAnnouncer() = default;

void CLineAnnouncer::OnAppended(const char* lpBytes, std::size_t nLength, int nKind)
{
    if (!AfxIsAccessibilityActive()) {
        m_line.clear();
        return;
    }
    if (!m_hWnd && !CWnd::Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 0, 0), nullptr, 0, nullptr))
        return;
    std::string_view bytes(lpBytes, nLength);
    if (m_line.empty())
        m_nLineKind = nKind;
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
        // Bytes past kMaxSpoken are dropped while the line's end is still looked for: with 1000
        // held and 100 more to come, 24 are taken.
        if (m_line.size() < kMaxSpoken)
            m_line.append(bytes.substr(0, std::min(end, kMaxSpoken - m_line.size())));
        // Taken off the joined line, since CR and LF may arrive in different appends.
        std::string_view line(m_line);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        OnLine(m_nLineKind, line);
        m_line.clear();
        m_nLineKind = nKind;
    }
    if (m_line.size() < kMaxSpoken)
        m_line.append(bytes.substr(0, std::min(bytes.size(), kMaxSpoken - m_line.size())));
}

void CLineAnnouncer::OnLine(int nKind, std::string_view line)
{
    const Speech speech = m_classify(nKind, line);
    if (speech == speakAlways) {
        // What came before it is heard first.
        SpeakHeldBack();
        Speak(CString(line.data(), static_cast<int>(line.size())));
        return;
    }
    if (speech != speakReceived || !m_bSpeakReceived)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_nHeldBack == 0 && now - m_lastSpoken >= std::chrono::milliseconds(kQuietMs)) {
        Speak(CString(line.data(), static_cast<int>(line.size())));
        return;
    }
    // Say a line is spoken at 0 ms and two more come at 100 and 300 ms: the first of these sets
    // the timer to 400 ms, and at about 500 ms "2 lines received" is spoken.
    ++m_nHeldBack;
    m_lastHeldBack.assign(line);
    if (!m_bTimerSet) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastSpoken).count();
        SetTimer(kHeldBackTimer, static_cast<UINT>(std::clamp<long long>(kQuietMs - waited, 1, kQuietMs)));
        m_bTimerSet = true;
    }
}

void CLineAnnouncer::OnTimer(UINT_PTR)
{
    SpeakHeldBack();
}

void CLineAnnouncer::SpeakHeldBack()
{
    if (m_bTimerSet) {
        // A Windows timer repeats until it is killed, and a status line may get here before it
        // fires.
        KillTimer(kHeldBackTimer);
        m_bTimerSet = false;
    }
    if (m_nHeldBack == 0)
        return;
    CString text;
    if (m_nHeldBack == 1)
        text = CString(m_lastHeldBack.data(), static_cast<int>(m_lastHeldBack.size()));
    else
        text.Format("%d lines received", m_nHeldBack);
    m_nHeldBack = 0;
    m_lastHeldBack.clear();
    Speak(text);
}

void CLineAnnouncer::Speak(const CString& strText)
{
    m_lastSpoken = std::chrono::steady_clock::now();
    if (CWnd* pMain = AfxGetMainWnd())
        pMain->Announce(strText);
}
