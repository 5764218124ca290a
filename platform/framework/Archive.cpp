#include "framework/Archive.h"

#include "framework/private/qt/Convert.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Files are opened by the bytes of their path (see toQPath), so that a name
// in any encoding opens and saves as itself; Qt then reads and writes them
// through the descriptor.
class CFile::Impl {
public:
    std::unique_ptr<QFile> device;
    bool writing = false;
    bool failed = false;
    QString error;
    // A file written in place of another is written aside, to this path, and
    // renamed over the target once closed whole.
    std::string aside;
    std::string target;

    ~Impl()
    {
        // Never put in place: the old file stays as it was.
        if (!aside.empty()) {
            device.reset();
            ::unlink(aside.c_str());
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

// Creates the file that is written aside, beside the target, with a name of
// its own; -1 with errno when it cannot be made.
int CreateAside(const std::string& target, std::string& aside)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        aside = target + "." + std::to_string(QRandomGenerator::global()->generate());
        int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

CFile::CFile() = default;

// A file written aside that is not put in place is thrown away.
CFile::~CFile() = default;

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CString* pReason)
{
    auto impl = std::make_unique<Impl>();
    std::string path = lpszFileName ? lpszFileName : "";
    impl->writing = nOpenFlags & (modeWrite | modeCreate);
    struct stat info;
    const bool exists = ::stat(path.c_str(), &info) == 0;
    QString reason;
    int fd = -1;
    if (exists && S_ISDIR(info.st_mode)) {
        reason = QStringLiteral("it is a folder");
    } else if (!impl->writing && !exists) {
        reason = QStringLiteral("there is no such file");
    } else if (!impl->writing && !S_ISREG(info.st_mode)) {
        // A device or a pipe might never end.
        reason = QStringLiteral("it is not a plain file");
    } else if (impl->writing && (!exists || S_ISREG(info.st_mode))) {
        // A link is followed: the file it names is replaced, not the link.
        std::error_code error;
        if (std::filesystem::is_symlink(path, error))
            path = std::filesystem::canonical(path, error).string();
        impl->target = path;
        fd = CreateAside(path, impl->aside);
        if (fd < 0)
            impl->aside.clear();
        else if (exists)
            ::fchmod(fd, info.st_mode & 07777);
    } else {
        // A device is written to directly: put in its place, a new file
        // would replace the device itself.
        fd = ::open(path.c_str(), (impl->writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    }
    if (reason.isEmpty() && fd < 0)
        reason = SystemReason(errno);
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
        if (::rename(impl->aside.c_str(), impl->target.c_str()) == 0)
            impl->aside.clear();
        else
            impl->Fail(SystemReason(errno));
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
