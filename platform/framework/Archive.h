#pragma once

// CFile and CArchive: a document's file and the stream its Serialize reads or
// writes. A file opened to write is written aside (.NAME.partial-XXXXXX,
// beside it) and put in place of the old one only when it is closed and every
// write went well, so a failed save (a full disk, a lost device) leaves the
// old file as it was. The new file keeps the old one's mode, and its owner
// and group as far as the process may set them; the folder is synced after
// the rename. A symbolic link is saved through to the file it names, where
// the kernel would follow it for the user; a device or a pipe is written
// into, never replaced. A file the user may not write is refused ("it is
// read-only"), not replaced.

#include "framework/String.h"
#include "framework/Types.h"

#include <memory>

class CDocument;

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        // A file written is readable and writable by its owner alone (mode
        // 0600) from its first byte on, whatever the old one's mode.
        shareExclusive = 0x0010,
        modeCreate = 0x1000,
        typeBinary = 0x8000,
    };

    CFile();
    // An open file that is still being written is dropped: the old file stays.
    ~CFile();

    // FALSE when the file cannot be opened; *pReason says why, in words.
    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CString* pReason = nullptr);
    // Whether Open to write would be refused for what the path names now,
    // without creating or touching anything: FALSE, with the reason Open
    // would give, for a folder, a file the user may not write, a folder that
    // is not there or takes no new file, a link that is not followed.
    static BOOL CheckWrite(LPCTSTR lpszFileName, CString* pReason = nullptr);
    // The bytes read, 0 at the end of the file or after an error.
    UINT Read(void* lpBuf, UINT nCount);
    void Write(const void* lpBuf, UINT nCount);
    // The file's size in bytes, as it is now.
    ULONGLONG GetLength() const;
    // TRUE once a read or a write has failed, or the file was failed with a
    // reason of its reader's or writer's own; Close then reports the first.
    BOOL HasFailed() const;
    void Fail(const CString& reason);
    // Ends the file. For a file being written, puts it in place of the old
    // one; FALSE, with the reason, when a read or a write failed or the file
    // could not be put in place.
    BOOL Close(CString* pReason = nullptr);

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

private:
    class Impl;
    std::unique_ptr<Impl> m_pImpl;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    CArchive(CFile* pFile, UINT nMode);

    BOOL IsStoring() const { return m_nMode == store; }
    UINT Read(void* lpBuf, UINT nMax) { return m_pFile->Read(lpBuf, nMax); }
    void Write(const void* lpBuf, UINT nMax) { m_pFile->Write(lpBuf, nMax); }
    CFile* GetFile() const { return m_pFile; }

    CDocument* m_pDocument = nullptr;

private:
    CFile* m_pFile;
    UINT m_nMode;
};
