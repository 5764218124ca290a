#pragma once

// CTlsHandshake: a TLS handshake, the client's or the server's, run in a
// nested loop that holds the user's input, so that the window goes on
// painting and notifications flow while the peer answers. One that takes its
// time shows the box a slow connect shows ("Starting TLS with HOST, port
// PORT..."), whose Cancel ends it; without windows the time limit alone ends
// a long one.

#include "framework/Wnd.h"
#include "sockets/Sockets.h"

#include <functional>
#include <string>

class CConnectingDlg;

class CTlsHandshake : public CWnd {
public:
    // The library's two ways of running the handshake: to its end, or in
    // the event loop, telling the window with the message once it is over.
    struct Start {
        std::function<int(std::string& strReason)> whole;
        std::function<int(HWND hWnd, UINT wMsg, std::string& strReason)> inLoop;
        // What a handshake that passed the time limit says.
        std::string strTimeout;
    };

    CTlsHandshake();
    ~CTlsHandshake() override;

    // Runs the handshake on hSocket; host and port name the peer in the box.
    // 0 when it completed; otherwise SOCKET_ERROR with the reason, and
    // bCancelled set when the user ended it.
    int Run(CWnd* pParent, winsock::SOCKET hSocket, const char* host, const char* port, const Start& start,
        std::string& strReason, bool& bCancelled);

protected:
    LRESULT OnHandshake(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    bool Over() const { return m_bEnded || m_bGone || m_bTimedOut; }
    void End();

    winsock::SOCKET m_hSocket = winsock::INVALID_SOCKET;
    CConnectingDlg* m_pBox = nullptr;
    bool m_bEnded = false;
    bool m_bGone = false;
    bool m_bTimedOut = false;
};
