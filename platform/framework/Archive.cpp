#include "framework/Archive.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

class CFile::Impl {
public:
    QFile reader;
    QSaveFile writer;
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

// Why a path cannot be opened, before the toolkit says it less clearly.
QString ObstacleToOpening(const QFileInfo& info, bool writing)
{
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (!writing && !info.exists())
        return QStringLiteral("no such file");
    return QString();
}

CString ToCString(const QString& text) { return CString(text.toUtf8().toStdString()); }

} // namespace

CFile::CFile() = default;

CFile::~CFile()
{
    if (m_pImpl && m_pImpl->writing)
        m_pImpl->writer.cancelWriting();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CString* pReason)
{
    m_strFileName = lpszFileName;
    m_pImpl = std::make_unique<Impl>();
    const QString path = QString::fromUtf8(lpszFileName);
    const bool writing = nOpenFlags & (modeWrite | modeCreate);
    QString reason = ObstacleToOpening(QFileInfo(path), writing);
    if (reason.isEmpty()) {
        if (writing) {
            m_pImpl->writer.setFileName(path);
            if (m_pImpl->writer.open(QIODevice::WriteOnly))
                m_pImpl->writing = true;
            else
                reason = m_pImpl->writer.errorString();
        } else {
            m_pImpl->reader.setFileName(path);
            if (!m_pImpl->reader.open(QIODevice::ReadOnly))
                reason = m_pImpl->reader.errorString();
        }
    }
    if (reason.isEmpty())
        return TRUE;
    m_pImpl.reset();
    if (pReason)
        *pReason = ToCString(reason);
    return FALSE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (!m_pImpl || m_pImpl->writing || m_pImpl->failed)
        return 0;
    qint64 count = m_pImpl->reader.read(static_cast<char*>(lpBuf), nCount);
    if (count < 0) {
        m_pImpl->Fail(m_pImpl->reader.errorString());
        return 0;
    }
    return static_cast<UINT>(count);
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (!m_pImpl || !m_pImpl->writing || m_pImpl->failed)
        return;
    if (m_pImpl->writer.write(static_cast<const char*>(lpBuf), nCount) != static_cast<qint64>(nCount))
        m_pImpl->Fail(m_pImpl->writer.errorString());
}

BOOL CFile::Close(CString* pReason)
{
    if (!m_pImpl)
        return TRUE;
    std::unique_ptr<Impl> impl = std::move(m_pImpl);
    if (impl->writing) {
        // NOTE: commit() flushes what is buffered; a disk that fills up only
        // shows it here.
        if (impl->failed)
            impl->writer.cancelWriting();
        else if (!impl->writer.commit())
            impl->Fail(impl->writer.errorString());
    } else {
        impl->reader.close();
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
