#include "engine/TlsStart.h"

#include "engine/SocketWnd.h"
#include "engine/TlsHandshake.h"
#include "framework/Messages.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace {

CString Trimmed(const CString& strHost)
{
    const char* host = strHost.GetString();
    while (*host == ' ')
        ++host;
    return CString(host);
}

} // namespace

CString TlsHostPort(const CString& strHost, const CString& strPort)
{
    // A name's final dots (the root of the name space) name the same host,
    // and would meet the colon ("mail.example.:25").
    std::string text = Trimmed(strHost).GetString();
    while (text.size() > 1 && text.back() == '.')
        text.pop_back();
    CString hostPort;
    if (text.find(':') != std::string::npos && text.front() != '[')
        hostPort.Format("[%s]:%s", text.c_str(), strPort.GetString());
    else
        hostPort.Format("%s:%s", text.c_str(), strPort.GetString());
    return hostPort;
}

namespace {

winsock::TlsOptions SocketOptions(const TlsStartOptions& options)
{
    return { .caFile = options.strCaFile.str(),
        .certFile = options.strCertificate.str(),
        .keyFile = options.strKey.str(),
        .serverName = Trimmed(options.strServerName).str(),
        .minVersion = options.nLowestVersion };
}

// The profile's names of a target's options.
constexpr const char* kCertificateEntry = "Certificate";
constexpr const char* kKeyEntry = "Key";
constexpr const char* kServerNameEntry = "ServerName";
constexpr const char* kAlsoTrustEntry = "AlsoTrust";
constexpr const char* kLowestVersionEntry = "LowestVersion";

} // namespace

CString TlsOptionsSection(const CString& strHostPort)
{
    return "TLS " + strHostPort;
}

void ReadTlsTargetOptions(const CString& strHostPort, TlsStartOptions& options)
{
    CWinApp* pApp = AfxGetApp();
    const CString section = TlsOptionsSection(strHostPort);
    options.strCertificate = pApp->GetProfileString(section, kCertificateEntry, "");
    options.strKey = pApp->GetProfileString(section, kKeyEntry, "");
    options.strServerName = pApp->GetProfileString(section, kServerNameEntry, "");
    options.strCaFile = pApp->GetProfileString(section, kAlsoTrustEntry, "");
    // A version the profile does not name is the default: nothing weaker
    // than what was chosen.
    if (!ParseTlsVersion(pApp->GetProfileString(section, kLowestVersionEntry, ""), options.nLowestVersion))
        options.nLowestVersion = winsock::TlsVersion::Tls12;
}

BOOL WriteTlsTargetOptions(const CString& strHostPort, const TlsStartOptions& options)
{
    auto entry = [](const CString& value) { return value.IsEmpty() ? nullptr : value.GetString(); };
    const CString version
        = options.nLowestVersion == winsock::TlsVersion::Tls12 ? CString() : TlsVersionNumber(options.nLowestVersion);
    return AfxGetApp()->WriteProfileStrings(TlsOptionsSection(strHostPort),
        { { kCertificateEntry, entry(options.strCertificate) }, { kKeyEntry, entry(options.strKey) },
            { kServerNameEntry, entry(options.strServerName) }, { kAlsoTrustEntry, entry(options.strCaFile) },
            { kLowestVersionEntry, entry(version) } });
}

TlsOptionFault CheckTlsTargetOptions(const TlsStartOptions& options, CString& strReason)
{
    strReason = "";
    const winsock::TlsOptions tls = SocketOptions(options);
    std::string reason;
    if (winsock::WSATlsLoadClientCertificate(tls, reason) == winsock::TlsKeyState::Unusable) {
        strReason = reason.c_str();
        return reason.starts_with("the key ") ? TlsOptionFault::Key : TlsOptionFault::Certificate;
    }
    const std::string& name = tls.serverName;
    constexpr std::size_t kLongestName = 253;
    if (name.size() > kLongestName
        || std::any_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) <= ' '; })) {
        strReason = "the server name must be one host name or address, such as mail.example";
        return TlsOptionFault::ServerName;
    }
    if (!tls.caFile.empty() && winsock::WSATlsPrepare({ .caFile = tls.caFile }, reason) != 0) {
        strReason = reason.c_str();
        return TlsOptionFault::AlsoTrust;
    }
    return TlsOptionFault::None;
}

TlsPrepared PrepareTls(const TlsStartOptions& options, CString& strReason)
{
    strReason = "";
    const winsock::TlsOptions tls = SocketOptions(options);
    std::string reason;
    winsock::TlsKeyState key = winsock::WSATlsLoadClientCertificate(tls, reason);
    CString why;
    while (key == winsock::TlsKeyState::Locked) {
        const CString keyFile = options.strKey.IsEmpty() ? options.strCertificate : options.strKey;
        CString passphrase;
        if (!options.askPassphrase || !options.askPassphrase(keyFile, why, passphrase)) {
            strReason = reason.c_str();
            return TlsPrepared::KeyLocked;
        }
        key = winsock::WSATlsUnlockClientKey(tls, passphrase.str(), reason);
        why = reason.c_str();
    }
    if (key == winsock::TlsKeyState::Unusable || winsock::WSATlsPrepare(tls, reason) != 0) {
        strReason = reason.c_str();
        return TlsPrepared::Failed;
    }
    return TlsPrepared::Ready;
}

namespace {

// "2026-05-02 14:03:11 +0200": when a certificate was trusted, in the
// user's time, kept as it is shown.
CString Now()
{
    const std::time_t now = std::time(nullptr);
    char text[64] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", local);
    return CString(text);
}

constexpr int kTimeLength = 25;

void RememberCertificate(const CString& strHostPort, const winsock::TlsCertificate& certificate)
{
    CWinApp* pApp = AfxGetApp();
    // The details first: a fingerprint is never remembered without them.
    const CString details = Now() + " " + CString(certificate.subject.c_str());
    pApp->WriteProfileString(kTrustedDetailsSection, strHostPort, details);
    pApp->WriteProfileString(kTrustedCertificatesSection, strHostPort, certificate.fingerprint.c_str());
}

// The certificate's name in the status line: its common name, else its
// whole subject.
CString ShownName(const winsock::TlsCertificate& certificate)
{
    return certificate.commonName.empty() ? CString(certificate.subject.c_str())
                                          : "CN=" + CString(certificate.commonName.c_str());
}

// What the options changed, in the status line: the name checked in place of
// the host after the certificate, then what the client said of itself and
// trusted.
CString CheckedAs(const TlsStartOptions& options, const winsock::TlsState& state)
{
    return Trimmed(options.strServerName).IsEmpty() ? CString()
                                                    : " (checked as " + CString(state.checkedName.c_str()) + ")";
}

CString ChosenOptions(const TlsStartOptions& options, const winsock::TlsState& state)
{
    CString chosen;
    if (!options.strCertificate.IsEmpty()) {
        chosen += ", client certificate " + ShownName(state.clientCertificate);
        if (!state.clientCertificateAsked)
            chosen += " (not asked for)";
        else if (!state.clientCertificateSent)
            chosen += " (not sent)";
    }
    if (options.nLowestVersion != winsock::TlsVersion::Tls12)
        chosen += ", lowest version " + TlsVersionName(options.nLowestVersion);
    if (!options.strCaFile.IsEmpty())
        chosen += ", also trusting " + options.strCaFile;
    return chosen;
}

} // namespace

TlsStartResult StartTls(CSocketWnd* pSocket, const CString& strHost, const CString& strPort,
    const TlsStartOptions& options, CString& strStatusLines, CString& strReason)
{
    strStatusLines = "";
    strReason = "";
    if (!pSocket || pSocket->m_hSocket == winsock::INVALID_SOCKET) {
        strReason = "there is no connection";
        return TlsStartResult::Failed;
    }
    // The key's passphrase, if it is still asked, comes before the
    // handshake.
    switch (PrepareTls(options, strReason)) {
    case TlsPrepared::Ready:
        break;
    case TlsPrepared::Failed:
        return TlsStartResult::Failed;
    case TlsPrepared::KeyLocked:
        return TlsStartResult::KeyLocked;
    }
    if (pSocket->m_hSocket == winsock::INVALID_SOCKET) {
        strReason = "the connection was closed";
        return TlsStartResult::Failed;
    }
    std::string reason;
    CString host = Trimmed(strHost);
    // The handshake's loop may let the socket object go: only its handle is
    // used from here on.
    const winsock::SOCKET hSocket = pSocket->m_hSocket;
    const winsock::TlsOptions tlsOptions = SocketOptions(options);
    const std::string name = host.str();
    const CTlsHandshake::Start start {
        [&](std::string& why) { return winsock::WSATlsStart(hSocket, name.c_str(), why, tlsOptions); },
        [&](HWND hWnd, UINT wMsg, std::string& why) {
            return winsock::WSATlsStartAsync(hSocket, name.c_str(), hWnd, wMsg, why, tlsOptions);
        },
        winsock::TlsHandshakeTimeout(),
    };
    CTlsHandshake handshake;
    bool bCancelled = false;
    if (handshake.Run(pSocket->GetParent(), hSocket, host, Trimmed(strPort), start, reason, bCancelled) != 0) {
        strReason = reason.c_str();
        return bCancelled ? TlsStartResult::Cancelled : TlsStartResult::Failed;
    }

    // The stream is held from here until the decision is made; it is let go
    // at the one place below, after every way of deciding.
    TlsCheck check;
    winsock::WSATlsGetState(hSocket, &check.state);
    check.strHostPort = TlsHostPort(strHost, strPort);
    const winsock::TlsState& state = check.state;
    const CString fingerprint = state.certificate.fingerprint.c_str();
    CString remembered = AfxGetApp()->GetProfileString(kTrustedCertificatesSection, check.strHostPort, "");
    CString trust;
    CString replaced;
    if (state.verified) {
        trust = "verified";
        if (!remembered.IsEmpty() && remembered != fingerprint) {
            ForgetTrustedCertificate(check.strHostPort);
            replaced.Format("TarnLink Status>The certificate always trusted for %s was replaced by one that "
                            "verifies; it is no longer remembered\r\n",
                check.strHostPort.GetString());
        }
    } else if (!remembered.IsEmpty() && remembered == fingerprint) {
        trust.Format(
            "not verified (%s), always trusted for %s", state.verifyFailure.c_str(), check.strHostPort.GetString());
    } else if (options.bInsecure) {
        trust.Format("not verified (%s), accepted because of --insecure", state.verifyFailure.c_str());
    } else {
        check.strFailure = state.verifyFailure.c_str();
        check.strRemembered = remembered;
        const TlsTrust answer = options.ask ? options.ask(check) : TlsTrust::Cancel;
        if (answer == TlsTrust::Cancel)
            return TlsStartResult::Refused;
        if (answer == TlsTrust::AlwaysTrust)
            RememberCertificate(check.strHostPort, state.certificate);
        trust.Format("not verified (%s), accepted", state.verifyFailure.c_str());
    }
    winsock::WSATlsAccept(hSocket);

    if (state.plainAfterReply > 0)
        strStatusLines.Format("TarnLink Status>The server sent %zu bytes after its go-ahead, before TLS started; they "
                              "are not part of the TLS session\r\n",
            state.plainAfterReply);
    CString started;
    started.Format("TarnLink Status>TLS started: %s, %s, certificate %s%s%s, %s\r\n", state.protocol.c_str(),
        state.cipher.c_str(), ShownName(state.certificate).GetString(), CheckedAs(options, state).GetString(),
        ChosenOptions(options, state).GetString(), trust.GetString());
    strStatusLines += started + replaced;
    return TlsStartResult::Started;
}

BOOL IsTlsOn(CSocketWnd* pSocket)
{
    return GetTlsState(pSocket).on;
}

winsock::TlsState GetTlsState(CSocketWnd* pSocket)
{
    winsock::TlsState state;
    if (!pSocket || winsock::WSATlsGetState(pSocket->m_hSocket, &state) != 0)
        state = {};
    return state;
}

CString ConnectionEndLine(CSocketWnd* pSocket, int nError, LPCTSTR lpszPeer)
{
    winsock::TlsState state;
    if (!pSocket || winsock::WSATlsGetState(pSocket->m_hSocket, &state) != 0)
        state = {};
    CString line;
    // A server that refuses the client's certificate (or its lack) after the
    // handshake is no sign of a tampered connection.
    if (state.clientCertificateRefused)
        line.Format("TarnLink Status>TLS failed: %s\r\n", state.failure.c_str());
    else if (!state.failure.empty())
        line.Format("TarnLink Status>TLS failed: %s (the connection cannot be trusted past this point)\r\n",
            state.failure.c_str());
    else if (nError == winsock::WSAECONNRESET)
        line.Format("TarnLink Status>Connection reset by %s\r\n", lpszPeer);
    else if (state.truncated)
        line.Format("TarnLink Status>Connection closed by %s without ending TLS (data may be cut short)\r\n", lpszPeer);
    return line;
}

std::vector<TrustedCertificate> GetTrustedCertificates()
{
    CWinApp* pApp = AfxGetApp();
    std::vector<TrustedCertificate> trusted;
    for (const CString& hostPort : pApp->GetProfileEntries(kTrustedCertificatesSection)) {
        TrustedCertificate certificate;
        certificate.strHostPort = hostPort;
        certificate.strFingerprint = pApp->GetProfileString(kTrustedCertificatesSection, hostPort, "");
        // "TIME SUBJECT", the time of a fixed length.
        const std::string details = pApp->GetProfileString(kTrustedDetailsSection, hostPort, "").str();
        if (details.size() > kTimeLength && details[kTimeLength] == ' ') {
            certificate.strTrusted = details.substr(0, kTimeLength).c_str();
            certificate.strSubject = details.substr(kTimeLength + 1).c_str();
        }
        trusted.push_back(certificate);
    }
    return trusted;
}

void ForgetTrustedCertificate(const CString& strHostPort)
{
    CWinApp* pApp = AfxGetApp();
    // The fingerprint first: details without one are never looked at.
    pApp->WriteProfileString(kTrustedCertificatesSection, strHostPort, nullptr);
    pApp->WriteProfileString(kTrustedDetailsSection, strHostPort, nullptr);
}
