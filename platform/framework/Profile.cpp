// The application profile: a private initialisation file under
// $XDG_CONFIG_HOME (default ~/.config), in a folder named for the
// application, e.g. ~/.config/tarnlink/tarnlink.ini. m_pszProfileName, when
// set, names the file: an absolute path as it is, a relative one inside that
// folder. The format and its escapes are IniFile's.
//
// Every call reads the file afresh; every write replaces the whole file as a
// document's save does (CFile: written aside, then renamed over it), so a
// crash or a full disk leaves the previous file in place. A profile that cannot be read gives the
// defaults and is never overwritten. A write reads, changes and replaces the
// file holding a lock on its folder, so that two programs writing at once
// never undo each other's changes.

#include "framework/Archive.h"
#include "framework/WinApp.h"
#include "framework/private/qt/Convert.h"

#include "framework/private/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// Larger than any profile this framework writes; a bigger file is taken
// for something else and left alone.
constexpr qint64 kMaxProfileBytes = 64 * 1024 * 1024;
// An exclusive lock on the profile's folder, held while a write reads,
// changes and replaces the file. Another program's write takes a moment; the
// system lets go of the lock of a program that dies.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : m_fd(::open(afx::fromQPath(folder).GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        int result;
        while (m_fd >= 0 && (result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) { }
        if (m_fd >= 0 && result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString folderName()
{
    QString name = afx::toQString(AfxGetAppName()).toLower();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("application");
    return name;
}

QString profilePath()
{
    CWinApp* pApp = AfxGetApp();
    QString file = pApp && pApp->m_pszProfileName ? afx::toQPath(pApp->m_pszProfileName) : QString();
    if (QDir::isAbsolutePath(file))
        return file;
    // Relative paths in XDG_CONFIG_HOME are invalid by the XDG rules and
    // ignored.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    const QString folder = folderName();
    if (file.isEmpty())
        file = folder + QStringLiteral(".ini");
    return base + QLatin1Char('/') + folder + QLatin1Char('/') + file;
}

// The profile as it is on disk: an empty one when there is no file yet,
// nothing when there is something that cannot be read as a profile (a
// device, a directory, a file that cannot be opened or is far too large).
std::optional<afx::IniFile> readProfile(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists())
        return afx::IniFile();
    // NOTE: the size and type checks come first: reading a device such as
    // /dev/zero would never end.
    if (!info.isFile() || info.size() > kMaxProfileBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // NOTE: read() sets aside as much as it is allowed to read before it
    // reads, so it is allowed only what the file holds.
    QByteArray bytes = file.read(std::min(file.size(), kMaxProfileBytes));
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return afx::IniFile::parse(bytes.toStdString());
}

BOOL changeProfile(const std::function<void(afx::IniFile&)>& change)
{
    const QString path = profilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return FALSE;
    FolderLock lock(folder);
    if (!lock.Held())
        return FALSE;
    std::optional<afx::IniFile> profile = readProfile(path);
    if (!profile)
        return FALSE;
    change(*profile);

    // The documents' own writer: aside, then renamed over the old file.
    CFile out;
    if (!out.Open(afx::fromQPath(path), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
        return FALSE;
    const std::string bytes = profile->serialize();
    out.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return out.Close();
}

std::string text(LPCTSTR lpsz)
{
    return lpsz ? std::string(lpsz) : std::string();
}

} // namespace

CString CWinApp::GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault)
{
    std::optional<afx::IniFile> profile = readProfile(profilePath());
    if (profile && lpszEntry) {
        if (std::optional<std::string> value = profile->value(text(lpszSection), lpszEntry))
            return CString(value->data(), static_cast<int>(value->size()));
    }
    return CString(lpszDefault);
}

BOOL CWinApp::WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue)
{
    // A null entry removes the whole section, a null value the entry.
    return changeProfile([&](afx::IniFile& profile) {
        if (!lpszEntry)
            profile.removeSection(text(lpszSection));
        else if (!lpszValue)
            profile.removeKey(text(lpszSection), lpszEntry);
        else
            profile.setValue(text(lpszSection), lpszEntry, lpszValue);
    });
}

BOOL CWinApp::WriteProfileStrings(LPCTSTR lpszSection, const std::vector<std::pair<LPCTSTR, LPCTSTR>>& entries)
{
    return changeProfile([&](afx::IniFile& profile) {
        for (const auto& [entry, value] : entries) {
            if (value)
                profile.setValue(text(lpszSection), text(entry), value);
            else
                profile.removeKey(text(lpszSection), text(entry));
        }
    });
}

std::vector<CString> CWinApp::GetProfileEntries(LPCTSTR lpszSection)
{
    std::vector<CString> entries;
    if (std::optional<afx::IniFile> profile = readProfile(profilePath())) {
        for (const std::string& key : profile->keys(text(lpszSection)))
            entries.emplace_back(key.data(), static_cast<int>(key.size()));
    }
    return entries;
}

UINT CWinApp::GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault)
{
    std::optional<afx::IniFile> profile = readProfile(profilePath());
    std::optional<std::string> value
        = profile && lpszEntry ? profile->value(text(lpszSection), lpszEntry) : std::nullopt;
    if (!value)
        return static_cast<UINT>(nDefault);
    // The number at the start of the value, as atoi reads it; 0 when it
    // begins with no number.
    return static_cast<UINT>(std::atoi(value->c_str()));
}

BOOL CWinApp::WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue)
{
    return WriteProfileString(lpszSection, lpszEntry, std::to_string(nValue).c_str());
}

namespace {

QString profileFilePath(LPCTSTR lpszName)
{
    return QFileInfo(profilePath()).absolutePath() + QLatin1Char('/') + afx::toQPath(lpszName);
}

} // namespace

BOOL AfxReadProfileFile(LPCTSTR lpszName, std::string& bytes)
{
    bytes.clear();
    const QString path = profileFilePath(lpszName);
    QFileInfo info(path);
    if (!info.exists())
        return TRUE;
    if (!info.isFile() || info.size() > kMaxProfileBytes)
        return FALSE;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    QByteArray read = file.read(std::min(file.size(), kMaxProfileBytes));
    if (file.error() != QFileDevice::NoError)
        return FALSE;
    bytes = read.toStdString();
    return TRUE;
}

BOOL AfxWriteProfileFile(LPCTSTR lpszName, const std::string& bytes, CString* pReason)
{
    const QString path = profileFilePath(lpszName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (pReason)
            *pReason = "the profile's folder cannot be made";
        return FALSE;
    }
    // The documents' own writer, the file no one else's to read.
    CFile out;
    if (!out.Open(afx::fromQPath(path),
            CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary, pReason))
        return FALSE;
    out.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return out.Close(pReason);
}

BOOL AfxRemoveProfileFile(LPCTSTR lpszName)
{
    const QString path = profileFilePath(lpszName);
    return !QFileInfo::exists(path) || QFile::remove(path);
}
