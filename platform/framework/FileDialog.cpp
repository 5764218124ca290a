#include "framework/FileDialog.h"

#include "framework/MessageBox.h"
#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Modal.h"
#include "framework/private/qt/WindowPlacement.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <optional>

namespace {

// A pattern list as Qt writes it: separated by blanks, and "*.*", which
// means every file here, as "*".
QString qtPatterns(const QString& patterns)
{
    QStringList list;
    for (const QString& pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        list << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
    }
    return list.join(QLatin1Char(' '));
}

// "Name|pattern|Name|pattern||" as Qt's name filters, "Name (patterns)".
// A name that already ends with its patterns in brackets shows them once.
QStringList nameFilters(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        QString name = parts[i].trimmed();
        const QString& patterns = parts[i + 1];
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && name.endsWith(QLatin1Char(')'))) {
            QString listed = name.mid(open + 1, name.size() - open - 2);
            if (listed.replace(QLatin1Char(';'), QLatin1Char(' ')).simplified()
                == QString(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified())
                name = name.left(open).trimmed();
        }
        filters << name + QStringLiteral(" (") + qtPatterns(patterns) + QLatin1Char(')');
    }
    return filters;
}

class FileDialogPeer : public afx::StandardDialogWindow<QFileDialog> {
public:
    FileDialogPeer(QWidget* owner, bool bOpen, DWORD dwFlags)
        : StandardDialogWindow(owner)
        , m_bOpen(bOpen)
        , m_dwFlags(dwFlags)
    {
        // Qt's own dialog, so that it is the same everywhere and can be
        // driven; its checks are ours (accept below), so that their
        // questions are message boxes of the framework.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        setWindowTitle(bOpen ? QStringLiteral("Open") : QStringLiteral("Save As"));
        setWindowModality(Qt::WindowModal);
        afx::WindowPlacement::CentreOn(this, owner);
    }

    bool chooseFile(const QString& path) override
    {
        // As a person types it into the file name box; selectFile would
        // leave the box alone while it has the focus.
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            edit->setFocus();
            edit->setText(path);
        } else {
            selectFile(path);
        }
        accept();
        return !isVisible() && result() == QDialog::Accepted;
    }

    // The file chosen, once the dialog was accepted.
    QString chosenPath() const { return m_chosen; }

    void accept() override
    {
        const QString path = typedPathThatExists().value_or(selectedFiles().value(0));
        const QFileInfo info(path);
        // A folder is opened in the dialog, as Qt does.
        if (path.isEmpty() || info.isDir()) {
            QFileDialog::accept();
            return;
        }
        const CString name = afx::fromQPath(info.fileName());
        if ((m_dwFlags & OFN_FILEMUSTEXIST) && !info.exists()) {
            AfxMessageBox(name + "\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if ((m_dwFlags & OFN_PATHMUSTEXIST) && !info.dir().exists()) {
            AfxMessageBox(name + "\nPath not found.\nCheck the path and try again.", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (!m_bOpen && (m_dwFlags & OFN_OVERWRITEPROMPT) && info.exists()
            && AfxMessageBox(name + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONEXCLAMATION)
                != IDYES)
            return;
        m_chosen = path;
        QFileDialog::accept();
    }

private:
    // A name typed without an extension gets the default one, unless a file
    // of that name exists as typed: an open dialog opens what is there.
    std::optional<QString> typedPathThatExists() const
    {
        const QString suffix = QLatin1Char('.') + defaultSuffix();
        const QString path = selectedFiles().value(0);
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!m_bOpen || defaultSuffix().isEmpty() || !edit || edit->text().endsWith(suffix) || !path.endsWith(suffix))
            return std::nullopt;
        const QString typed = path.chopped(suffix.size());
        const QFileInfo info(typed);
        if (!info.exists() || info.isDir())
            return std::nullopt;
        return typed;
    }

    bool m_bOpen;
    DWORD m_dwFlags;
    QString m_chosen;
};

constexpr int kActivationWaitMs = 50;
constexpr int kActivationWaits = 5;

// After the dialog the window it came from is active again and the widget
// that had the focus has it, told to a screen reader: a window manager may
// activate no window when a dialog closes, which leaves the keyboard nowhere.
void ReturnFocus(QWidget* focus)
{
    if (!focus)
        return;
    QWidget* window = focus->window();
    if (window->isActiveWindow() && focus->hasFocus()) {
        QAccessibleEvent event(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
        return;
    }
    // The focus event comes with the focus, or with the activation.
    focus->setFocus(Qt::ActiveWindowFocusReason);
    if (window->isActiveWindow())
        return;
    window->raise();
    window->activateWindow();
    // NOTE: Qt 6.4 on X11 drops the focus-in that comes while it still counts
    // the dialog as modal (it hands the activation to the dialog, which is
    // going); the window manager has focused the window by then and does not
    // again, so the window would be active for the window system and not for
    // the toolkit, with no widget focused. Once the window manager has had
    // its time, the toolkit is told.
    auto* wait = new QTimer(window);
    wait->setInterval(kActivationWaitMs);
    QObject::connect(
        wait, &QTimer::timeout, wait, [wait, window, focus = QPointer<QWidget>(focus), tries = 0]() mutable {
            if (window->isActiveWindow() || QApplication::activeWindow() || ++tries < kActivationWaits) {
                if (window->isActiveWindow() || QApplication::activeWindow())
                    wait->deleteLater();
                return;
            }
            wait->deleteLater();
            QApplication::setActiveWindow(window);
            if (focus)
                focus->setFocus(Qt::ActiveWindowFocusReason);
        });
    wait->start();
}

} // namespace

namespace afx {

// The dialog dies with its owner window if that goes first.
struct FileDialogHolder {
    QPointer<FileDialogPeer> pDialog;
    ~FileDialogHolder() { delete pDialog.data(); }
};

} // namespace afx

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(
    BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags, LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd)
    , m_bOpenFileDialog(bOpenFileDialog)
    , m_strDefExt(lpszDefExt)
    , m_strFileName(lpszFileName)
    , m_dwFlags(dwFlags)
    , m_strFilter(lpszFilter)
{
}

CFileDialog::~CFileDialog() = default;

int CFileDialog::DoModal()
{
    m_pHolder.reset();
    m_pHolder = std::make_unique<afx::FileDialogHolder>();
    m_pHolder->pDialog = new FileDialogPeer(afx::ModalOwner(m_pParentWnd), m_bOpenFileDialog, m_dwFlags);
    FileDialogPeer& dialog = *m_pHolder->pDialog;
    if (!m_strDefExt.IsEmpty())
        dialog.setDefaultSuffix(afx::toQString(m_strDefExt));
    if (const QStringList filters = nameFilters(afx::toQString(m_strFilter)); !filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_strFileName.IsEmpty())
        dialog.selectFile(afx::toQPath(m_strFileName));
    int result;
    const QPointer<QWidget> focus = QApplication::focusWidget();
    {
        afx::ModalScope scope(dialog);
        result = dialog.exec();
    }
    ReturnFocus(focus);
    if (result != QDialog::Accepted || dialog.chosenPath().isEmpty())
        return IDCANCEL;
    m_strPathName = afx::fromQPath(dialog.chosenPath());
    return IDOK;
}

CString CFileDialog::GetFileName() const
{
    return CString(std::filesystem::path(m_strPathName.GetString()).filename().c_str());
}
