// Draws TarnLink's windows as a person sees them, for the README and for a
// look at the user interface: the main window after a short exchange, a menu,
// the connect dialog, the About box, the help window, and the log with every
// display choice on in a light and a dark palette, a script waiting for a
// reply, the dialog and the log of TarnLink as the server end, a server's TLS
// options and the view of its certificate. Run it on a real
// display (under xvfb-run): Screenshots DIR writes DIR/*.png.

#include "support/LoopbackPeer.h"
#include "support/TlsPeer.h"

#include "engine/SocketWnd.h"
#include "framework/private/qt/Peer.h"
#include "resources/Resource.h"
#include "shell/MainFrame.h"
#include "shell/SendView.h"
#include "shell/TarnlinkApp.h"
#include "shell/TarnlinkView.h"
#include "testing/ModalDriver.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

QString g_folder;

// The whole screen around a rectangle, as the display shows it (popups and
// dialogs are windows of their own).
void grab(const char* name, QRect area)
{
    AfxPumpUntil([] { return false; }, 300);
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    QString path = g_folder + "/" + name + ".png";
    if (shot.copy(area.intersected(shot.rect())).save(path))
        std::printf("wrote %s\n", path.toUtf8().constData());
    else
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
}

QRect frameArea(CWnd* pWnd)
{
    CRect rect;
    pWnd->GetWindowRect(&rect);
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // A profile of its own: the pictures never touch the user's.
    QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
    CTarnlinkApp app;
    int appArgc = 1;
    AfxWinInit(appArgc, argv);
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    AfxTestSetScreenSize(1024, 768);
    // The test authority is trusted from the first TLS on.
    TestCertificates::Get();
    if (!app.InitInstance())
        return 1;
    auto* frame = static_cast<CMainFrame*>(AfxGetMainWnd());
    auto* input = static_cast<CSendView*>(frame->m_wndSplitter.GetPane(1, 0));
    AfxPumpUntil([&] { return frame->IsWindowVisible(); });

    // A short session with a mail server on this machine.
    LoopbackPeer peer;
    peer.accept();
    peer.send("220 mail.example ESMTP ready\r\n");
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(peer.port()).c_str());
        grab("connect-dialog", frameArea(frame));
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE);
    peer.waitUntil([&] { return peer.connected(); });
    AfxPumpUntil([] { return false; }, 200);
    input->SetFocus();
    AfxTestType("EHLO client.example", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    peer.waitUntil([&] { return peer.receivedSize() > 0; });
    peer.send("250-mail.example\r\n250-SIZE 10240000\r\n250 HELP\r\n");
    AfxPumpUntil([] { return false; }, 200);
    input->SetFocus();
    AfxTestType("QUIT", input);
    AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
    // A server closes once it has read the QUIT; closing with it unread
    // would reset the connection.
    peer.waitUntil([&] { return peer.received().ends_with("QUIT\r\n"); });
    peer.send("221 Bye\r\n");
    peer.close();
    AfxPumpUntil([&] { return frame->m_pSocket == nullptr; });
    input->SetFocus();
    AfxTestType("HELO again", input);
    grab("main-window", frameArea(frame));

    AfxTestPressMenuBar(frame, 2);
    grab("menu-connection", frameArea(frame));
    AfxTestCloseMenus();

    AfxOnNextModal([&](CModalDriver& dialog) {
        grab("about-box", frameArea(frame));
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_COMMAND, ID_APP_ABOUT);

    frame->SendMessage(WM_COMMAND, ID_HELP_FINDER);
    AfxPumpUntil([] { return false; }, 300);
    if (QWidget* help = QApplication::activeWindow()) {
        grab("help-window", help->frameGeometry());
        if (help != frame->GetNativePeer()->widget())
            help->close();
    }

    // A connect that gets no answer (a listener whose queue is full drops
    // the SYN): the Connecting box over the main window, then Cancel.
    LoopbackPeer silent(LoopbackPeer::Options { .backlog = 0 });
    silent.occupyBacklog();
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(silent.port()).c_str());
        dialog.PressButton(IDOK);
    });
    AfxOnNextModal([&](CModalDriver& box) {
        grab("connecting-box", frameArea(frame));
        box.PressButton(IDCANCEL);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE);

    // A TLS handshake that gets no answer (a peer that accepts and says
    // nothing): the Starting TLS box, then Cancel.
    LoopbackPeer mute;
    mute.accept();
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(mute.port()).c_str());
        dialog.PressButton(IDOK);
    });
    AfxOnNextModal([&](CModalDriver& box) {
        grab("starting-tls-box", frameArea(frame));
        box.PressButton(IDCANCEL);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE_TLS);

    // A server's TLS options, once a connection has been made to it, then
    // a connection that uses them and the view of the certificate it met.
    const TestCertificates::ClientFiles& client = TestCertificates::Get().Client();
    TlsPeer secure(TestCertificates::Kind::WithIntermediate);
    const TlsPeer::Handshake asks { TlsPeer::Handshake::ClientCertificate::Requested,
        TlsPeer::Handshake::Version::Any };
    secure.accept();
    secure.handshake(asks);
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(secure.port()).c_str());
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE_TLS);
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_CLOSE);
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_TLS_CERTIFICATE, client.certificate.c_str());
        dialog.SetDlgItemText(IDC_TLS_KEY, client.key.c_str());
        dialog.SetDlgItemText(IDC_TLS_SERVER_NAME, "localhost");
        grab("tls-options", frameArea(frame));
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_TLS_OPTIONS);
    secure.accept();
    secure.handshake(asks);
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.PressButton(IDOK); });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE_TLS);
    AfxOnNextModal([&](CModalDriver& view) {
        grab("certificate-view", frameArea(frame));
        view.PressButton(IDCANCEL);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_VIEW_CERTIFICATE);
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_CLOSE);

    // The log with every display choice on and a search under way, in the
    // light palette and in a dark one.
    CTarnlinkView* log = frame->GetLogPane();
    log->AppendText("TarnLink Status>Connection made OK (code 9)\r\n");
    const char data[] = "354 go\tahead\x01 \x7f \xff\xfe and a NUL \x00 here\r\n";
    log->AppendText(data, sizeof data - 1);
    log->SetShowArrivalTimes(TRUE);
    log->SetShowControlChars(TRUE);
    frame->ActivateFrame();
    AfxPumpUntil([&] { return CWnd::GetActiveWindow() == frame; });
    frame->SetActiveView(log, TRUE);
    frame->SendMessage(WM_COMMAND, ID_EDIT_FIND);
    AfxPumpPending();
    AfxTestType("250");
    grab("log-view", frameArea(frame));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(dark);
    grab("log-view-dark", frameArea(frame));
    QApplication::setPalette(QApplication::style()->standardPalette());

    // A script that converses: it waits for the server's reply, its progress
    // in the status bar.
    AfxTestKey(VK_ESCAPE);
    input->SetWindowText("");
    log->SetShowArrivalTimes(FALSE);
    log->SetShowControlChars(FALSE);
    log->SetWindowText("");
    LoopbackPeer mail;
    mail.accept();
    mail.send("220 mail.example ESMTP ready\r\n");
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_HOST, "127.0.0.1");
        dialog.SetDlgItemText(IDC_PORT, std::to_string(mail.port()).c_str());
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_MAKE);
    mail.waitUntil([&] { return mail.connected(); });
    QTemporaryDir scripts;
    const std::string script = (scripts.path() + "/send.txt").toStdString();
    std::ofstream(script, std::ios::binary) << ";!expect 220 \r\nEHLO client.example\r\n;!expect 250 \r\n"
                                               "MAIL FROM:<me@example.org>\r\n;!expect 250 \r\nQUIT\r\n";
    AfxOnNextModal([&](CModalDriver& dialog) { dialog.ChooseFile(script.c_str()); });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_SCRIPT_OPEN);
    mail.waitUntil([&] { return mail.receivedSize() > 0; });
    mail.send("250-mail.example\r\n250-SIZE 10240000\r\n250 HELP\r\n");
    mail.waitUntil([&] { return mail.received().find("MAIL FROM") != std::string::npos; });
    AfxPumpUntil([] { return false; }, 1300);
    grab("script-running", frameArea(frame));
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_SCRIPT_STOP);

    // TarnLink as the server end: the dialog, with an address other machines
    // can reach and a certificate made for the run, then a client of this
    // machine greeted and answered.
    AfxTestKey(VK_ESCAPE);
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_CLOSE);
    log->SetWindowText("");
    AfxOnNextModal([&](CModalDriver& dialog) {
        dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, "0.0.0.0");
        dialog.SetDlgItemText(IDC_LISTEN_PORT, "2525");
        dialog.CheckDlgButton(IDC_LISTEN_TLS, TRUE);
        dialog.PressButton(IDC_LISTEN_MAKE_CERTIFICATE);
        dialog.CheckDlgButton(IDC_LISTEN_KEEP, TRUE);
        grab("listen-dialog", frameArea(frame));
        dialog.SetDlgItemText(IDC_LISTEN_ADDRESS, "127.0.0.1");
        dialog.SetDlgItemText(IDC_LISTEN_PORT, "0");
        dialog.CheckDlgButton(IDC_LISTEN_TLS, FALSE);
        dialog.PressButton(IDC_LISTEN_MAKE_CERTIFICATE);
        dialog.PressButton(IDOK);
    });
    frame->SendMessage(WM_NCLBUTTONDOWN, HTMENU, 0);
    frame->SendMessage(WM_COMMAND, ID_CONNECTION_LISTEN);
    if (frame->m_pListener) {
        LoopbackPeer client;
        client.connect(static_cast<unsigned short>(frame->m_pListener->GetPort()));
        AfxPumpUntil([&] { return frame->m_pSocket != nullptr; });
        input->SetFocus();
        AfxTestType("220 tarnlink.test ESMTP", input);
        AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
        client.send("EHLO client.example\r\n");
        AfxPumpUntil([&] { return frame->m_pSocket == nullptr; }, 300);
        AfxTestType("250 hello client.example", input);
        AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
        client.send("QUIT\r\n");
        AfxPumpUntil([&] { return frame->m_pSocket == nullptr; }, 300);
        AfxTestType("221 bye", input);
        AfxTestKey(VK_RETURN, 0, 1, nullptr, input);
        client.close();
        AfxPumpUntil([&] { return frame->m_pSocket == nullptr; });
        grab("listening", frameArea(frame));
    }

    frame->DestroyWindow();
    AfxPumpPending();
    return 0;
}
