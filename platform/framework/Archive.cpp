#include "framework/Archive.h"

#include "framework/private/PartialFiles.h"
#include "framework/private/qt/Convert.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Files are opened by the bytes of their path, so that a name in any
// encoding opens and saves as itself; Qt then reads and writes them through
// the descriptor.
class CFile::Impl {
public:
    std::unique_ptr<QFile> device;
    bool writing = false;
    bool failed = false;
    QString error;
    // A file written in place of another is written aside, to this path, and
    // renamed over the target once closed whole; the mark lets a stop signal
    // remove it first.
    std::string aside;
    int nPartialSlot = -1;
    std::string target;

    ~Impl()
    {
        // Never put in place: the old file stays as it was.
        if (!aside.empty()) {
            device.reset();
            ::unlink(aside.c_str());
            afx::UnmarkPartialFile(nPartialSlot);
        }
    }

    void Fail(const QString& reason)
    {
        if (!failed)
            error = reason;
        failed = true;
    }
};

namespace {

QString SystemReason(int error)
{
    return afx::toQString(std::strerror(error ? error : EIO));
}

// The reason for a failed read or write: the device's, or the system's when
// the device has none to give.
QString FailureReason(const QFileDevice& device, int savedErrno)
{
    if (device.error() != QFileDevice::NoError && device.errorString() != QLatin1String("Unknown error"))
        return device.errorString();
    return SystemReason(savedErrno);
}

std::string FolderOf(const std::string& path)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// Whether this process, as the user it acts for, may do what mode asks.
bool MayAccess(const std::string& path, int mode)
{
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Where a save to path goes: the file its symbolic links lead to. A link is
// followed only where the kernel would follow it for this user (the rule of
// fs.protected_symlinks): in a sticky folder that anyone may write, such as
// /tmp, only a link of the user's own or of the folder's owner, so that
// nobody else's link there can turn a save onto a file of the user's.
struct SaveTarget {
    std::string path;
    bool exists = false;
    struct stat info { };
};

bool FindSaveTarget(const std::string& path, SaveTarget& target, QString& reason)
{
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat link { };
        if (::lstat(at.c_str(), &link) != 0) {
            if (errno != ENOENT) {
                reason = SystemReason(errno);
                return false;
            }
            break;
        }
        if (!S_ISLNK(link.st_mode)) {
            target.exists = true;
            target.info = link;
            break;
        }
        if (hops == 40) {
            reason = SystemReason(ELOOP);
            return false;
        }
        const std::string folder = FolderOf(at);
        struct stat shared { };
        if (::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) && (shared.st_mode & S_IWOTH)
            && link.st_uid != ::geteuid() && link.st_uid != shared.st_uid) {
            reason = QStringLiteral(
                "it is a symbolic link that someone else made in a folder shared with others, which is not followed");
            return false;
        }
        std::string destination(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(at.c_str(), destination.data(), destination.size());
        if (length < 0) {
            reason = SystemReason(errno);
            return false;
        }
        destination.resize(static_cast<std::size_t>(length));
        at = destination.starts_with('/') ? destination : folder + "/" + destination;
    }
    target.path = at;
    return true;
}

// Whether a save could write the target as it is now, touching nothing: its
// folder must take a new file beside it, and a file there already must be
// one the user may write.
bool MayWriteTarget(const SaveTarget& target, QString& reason)
{
    if (target.exists && S_ISDIR(target.info.st_mode)) {
        reason = QStringLiteral("it is a folder");
        return false;
    }
    if (target.exists && !MayAccess(target.path, W_OK)) {
        reason = errno == EACCES ? QStringLiteral("it is read-only") : SystemReason(errno);
        return false;
    }
    if (target.exists && !S_ISREG(target.info.st_mode))
        return true;
    const std::string folder = FolderOf(target.path);
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) {
        reason = SystemReason(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = SystemReason(ENOTDIR);
        return false;
    }
    if (!MayAccess(folder, W_OK | X_OK)) {
        reason = SystemReason(errno);
        return false;
    }
    return true;
}

// Creates the file that is written aside, beside the target and named so that
// a user who finds one knows what it is: .NAME.partial-XXXXXX. -1 with errno
// when it cannot be made.
int CreateAside(const std::string& target, std::string& aside, mode_t mode)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::filesystem::path path(target);
    const std::string stem = FolderOf(target) + "/." + path.filename().string() + ".partial-";
    for (int attempt = 0; attempt < 64; ++attempt) {
        aside = stem;
        for (int i = 0; i < 6; ++i)
            aside += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
        int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The replaced file's owner, group and mode go to the file that replaces it:
// the owner and group as far as the process may set them.
void TakeOwnerAndMode(int fd, const struct stat& info)
{
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0)
        errno = 0; // the new file keeps the process's own owner and group
    ::fchmod(fd, info.st_mode & 07777);
}

// A device or a pipe is written into, never replaced: put in its place, a
// new file would replace the device itself. A pipe that nobody reads is
// refused rather than waited on.
int OpenInPlace(const SaveTarget& target, QString& reason)
{
    const bool pipe = S_ISFIFO(target.info.st_mode);
    int fd = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
    if (fd < 0) {
        reason = pipe && errno == ENXIO ? QStringLiteral("nothing reads from it") : SystemReason(errno);
        return -1;
    }
    if (pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void SyncFolder(const std::string& path)
{
    int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

CFile::CFile() = default;

// A file written aside that is not put in place is thrown away.
CFile::~CFile() = default;

BOOL CFile::CheckWrite(LPCTSTR lpszFileName, CString* pReason)
{
    SaveTarget target;
    QString reason;
    if (FindSaveTarget(lpszFileName ? lpszFileName : "", target, reason) && MayWriteTarget(target, reason))
        return TRUE;
    if (pReason)
        *pReason = afx::fromQString(reason);
    return FALSE;
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CString* pReason)
{
    auto impl = std::make_unique<Impl>();
    std::string path = lpszFileName ? lpszFileName : "";
    impl->writing = nOpenFlags & (modeWrite | modeCreate);
    QString reason;
    int fd = -1;
    if (impl->writing) {
        SaveTarget target;
        if (FindSaveTarget(path, target, reason) && MayWriteTarget(target, reason)) {
            if (target.exists && !S_ISREG(target.info.st_mode)) {
                fd = OpenInPlace(target, reason);
            } else {
                impl->target = target.path;
                const bool bOwnerOnly = nOpenFlags & shareExclusive;
                fd = CreateAside(target.path, impl->aside, bOwnerOnly ? 0600 : 0666);
                if (fd < 0) {
                    reason = SystemReason(errno);
                    impl->aside.clear();
                } else {
                    impl->nPartialSlot = afx::MarkPartialFile(impl->aside);
                    if (target.exists)
                        TakeOwnerAndMode(fd, target.info);
                    if (bOwnerOnly)
                        ::fchmod(fd, 0600);
                }
            }
        }
    } else {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            reason = errno == ENOENT ? QStringLiteral("there is no such file") : SystemReason(errno);
        else if (S_ISDIR(info.st_mode))
            reason = QStringLiteral("it is a folder");
        else if (!S_ISREG(info.st_mode))
            // A device or a pipe might never end.
            reason = QStringLiteral("it is not a plain file");
        else if ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
            reason = SystemReason(errno);
    }
    if (fd >= 0) {
        // NOTE: writes are unbuffered so that each one's result is known: a
        // buffered save was seen here putting in place a file cut short by a
        // failed flush.
        QIODevice::OpenMode mode = impl->writing ? QIODevice::WriteOnly | QIODevice::Unbuffered : QIODevice::ReadOnly;
        impl->device = std::make_unique<QFile>();
        if (!impl->device->open(fd, mode, QFileDevice::AutoCloseHandle)) {
            reason = impl->device->errorString();
            ::close(fd);
        }
    }
    if (!reason.isEmpty()) {
        if (pReason)
            *pReason = afx::fromQString(reason);
        return FALSE;
    }
    m_pImpl = std::move(impl);
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (!m_pImpl || m_pImpl->writing || m_pImpl->failed)
        return 0;
    errno = 0;
    qint64 count = m_pImpl->device->read(static_cast<char*>(lpBuf), nCount);
    if (count < 0) {
        m_pImpl->Fail(FailureReason(*m_pImpl->device, errno));
        return 0;
    }
    return static_cast<UINT>(count);
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (!m_pImpl || !m_pImpl->writing || m_pImpl->failed)
        return;
    errno = 0;
    if (m_pImpl->device->write(static_cast<const char*>(lpBuf), nCount) != static_cast<qint64>(nCount))
        m_pImpl->Fail(FailureReason(*m_pImpl->device, errno));
}

ULONGLONG CFile::GetLength() const
{
    return m_pImpl ? static_cast<ULONGLONG>(m_pImpl->device->size()) : 0;
}

BOOL CFile::HasFailed() const
{
    return m_pImpl && m_pImpl->failed;
}

void CFile::Fail(const CString& reason)
{
    if (m_pImpl)
        m_pImpl->Fail(afx::toQString(reason));
}

BOOL CFile::Close(CString* pReason)
{
    if (!m_pImpl)
        return TRUE;
    std::unique_ptr<Impl> impl = std::move(m_pImpl);
    if (!impl->aside.empty() && !impl->failed) {
        // On the disk before it takes the old file's place.
        if (::fsync(impl->device->handle()) != 0)
            impl->Fail(SystemReason(errno));
    }
    impl->device->close();
    if (!impl->aside.empty() && !impl->failed) {
        if (::rename(impl->aside.c_str(), impl->target.c_str()) == 0) {
            impl->aside.clear();
            afx::UnmarkPartialFile(impl->nPartialSlot);
            // The rename itself on the disk, so that a crash now leaves the
            // new file, not neither.
            SyncFolder(impl->target);
        } else {
            impl->Fail(SystemReason(errno));
        }
    }
    if (impl->failed && pReason)
        *pReason = afx::fromQString(impl->error);
    return !impl->failed;
}

CArchive::CArchive(CFile* pFile, UINT nMode)
    : m_pFile(pFile)
    , m_nMode(nMode)
{
}
