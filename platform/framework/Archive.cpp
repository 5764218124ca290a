#include "framework/Archive.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

class CFile::Impl {
public:
    // A QSaveFile for a file written in place of another, a QFile otherwise.
    std::unique_ptr<QFileDevice> device;
    QSaveFile* saving = nullptr;
    bool writing = false;
    bool failed = false;
    QString error;

    void Fail(const QString& reason)
    {
        if (!failed)
            error = reason;
        failed = true;
    }
};

namespace {

CString ToCString(const QString& text)
{
    return CString(text.toUtf8().toStdString());
}

// The reason for a failed read or write: the device's, or the system's when
// the device has none to give.
QString FailureReason(const QFileDevice& device, int savedErrno)
{
    if (device.error() != QFileDevice::NoError && device.errorString() != QLatin1String("Unknown error"))
        return device.errorString();
    return QString::fromLocal8Bit(std::strerror(savedErrno ? savedErrno : EIO));
}

} // namespace

CFile::CFile() = default;

// A QSaveFile that is not committed throws its new contents away.
CFile::~CFile() = default;

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CString* pReason)
{
    auto impl = std::make_unique<Impl>();
    const QString path = QString::fromUtf8(lpszFileName);
    const QFileInfo info(path);
    impl->writing = nOpenFlags & (modeWrite | modeCreate);
    QString reason;
    if (info.isDir()) {
        reason = QStringLiteral("it is a folder");
    } else if (!impl->writing && !info.exists()) {
        reason = QStringLiteral("there is no such file");
    } else if (!impl->writing && !info.isFile()) {
        // A device or a pipe might never end.
        reason = QStringLiteral("it is not a plain file");
    } else {
        // NOTE: writes are unbuffered so that each one's result is known: a
        // buffered QSaveFile was seen here committing a file cut short by a
        // failed flush. A device is written to directly: put in its place,
        // a new file would replace the device itself.
        QIODevice::OpenMode mode = impl->writing ? QIODevice::WriteOnly | QIODevice::Unbuffered : QIODevice::ReadOnly;
        if (impl->writing && (!info.exists() || info.isFile())) {
            auto saveFile = std::make_unique<QSaveFile>(path);
            impl->saving = saveFile.get();
            impl->device = std::move(saveFile);
        } else {
            impl->device = std::make_unique<QFile>(path);
        }
        if (!impl->device->open(mode)) {
            reason = impl->device->errorString();
            impl->saving = nullptr;
        }
    }
    if (!reason.isEmpty()) {
        if (pReason)
            *pReason = ToCString(reason);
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
        m_pImpl->Fail(QString::fromUtf8(reason.GetString()));
}

BOOL CFile::Close(CString* pReason)
{
    if (!m_pImpl)
        return TRUE;
    std::unique_ptr<Impl> impl = std::move(m_pImpl);
    if (impl->saving) {
        if (impl->failed)
            impl->saving->cancelWriting();
        else if (!impl->saving->commit())
            impl->Fail(FailureReason(*impl->saving, errno));
    } else {
        impl->device->close();
    }
    if (impl->failed && pReason)
        *pReason = ToCString(impl->error);
    return !impl->failed;
}

CArchive::CArchive(CFile* pFile, UINT nMode)
    : m_pFile(pFile)
    , m_nMode(nMode)
{
}
