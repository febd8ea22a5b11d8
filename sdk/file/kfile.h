#pragma once
// KFile: the stream interface of the file layer and the plain stream over one file named by a
// UTF-8 path, driven through the C runtime's buffered file functions.
//
// Positions, offsets and sizes are signed 32-bit: one stream covers at most 2 GiB. Every
// operation but the open operations, IsOpen, GetFilePath and GetMemoryBuffer answers its neutral
// value (0, null, false; -1 for Truncate) on a closed stream. Failures show only through the
// counts answered, Error and EndOfFile.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/support/kfile_utf8.h"
#include "core/support/kstring.h"
#include "file/kformatted_text.h"

class KFile {
public:
    // Mode numbers of OpenMode.
    enum Mode { kRead = 0, kWrite = 1, kReadWrite = 2, kAppend = 3 };

    KFile();
    virtual ~KFile();
    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;

    // Opens path with a C runtime mode text ("rb", "w+b"...); an open stream is closed first.
    // The path is recorded whether or not the open succeeds.
    virtual bool Open(const char* path, const char* mode);
    // Opens with the mode text of the mode number ("r", "w", "w+", "a") followed by "t" or "b",
    // through the virtual Open. A mode number outside 0 to 3 records the path and fails.
    virtual bool OpenMode(const char* path, int mode, bool text);
    // Writes what the C runtime still holds and closes the file; LastCloseFailed tells whether a
    // write went wrong on the way (a full disk, a size limit), so that a writer never takes a
    // file cut short at its last flush for a complete one.
    virtual void Close();
    // True when the last Close found a write error, or its flush or close failed; cleared by the
    // next open.
    bool LastCloseFailed() const { return mCloseFailed; }

    // Reads up to count bytes; answers the number read.
    virtual std::size_t Read(void* buffer, std::size_t count);
    // Reads up to count bytes from position on, the stream's own position staying where it was;
    // answers the number read.
    virtual std::size_t ReadAt(int position, void* buffer, std::size_t count);
    // One line with its line end (KVizReadLine), null at the end of the file.
    virtual char* ReadString(char* buffer, int capacity);
    // Read 4 or 2 bytes into value, in the processor's order, or reversed with swap (files of
    // the other byte order), and answer value. A short read is not reported: value then holds
    // what was read over its former bytes. A closed stream leaves value alone and answers 0.
    virtual std::uint32_t ReadUInt32(std::uint32_t& value, bool swap);
    virtual std::int32_t ReadInt32(std::int32_t& value, bool swap);
    virtual std::uint16_t ReadUInt16(std::uint16_t& value, bool swap);
    virtual std::int16_t ReadInt16(std::int16_t& value, bool swap);
    virtual char ReadChar(char& value);
    virtual unsigned char ReadUChar(unsigned char& value);

    virtual std::size_t Write(const void* buffer, std::size_t count);
    // Writes count bytes over those at position, the stream's own position staying where it
    // was (a header completed once what follows it is written); false when not all were written.
    virtual bool WriteAt(int position, const void* buffer, std::size_t count);
    // Origin 0 counts from the start, 1 from the position, 2 from the end; any other from the
    // start.
    virtual void Seek(int origin, int offset);
    // The position; -1 when it cannot be told or lies beyond the 32-bit range.
    virtual int Tell() const;
    virtual void SetPosition(int position);
    virtual bool IsOpen() const;
    // The path of the last open, successful or not.
    virtual const KString& GetFilePath() const;
    virtual int Error() const;
    virtual void ClearError();
    virtual bool EndOfFile() const;
    // Writes the formatted text, without a terminating zero byte.
    virtual void Printf(const char* format, ...) TREVANE_PRINTF_FORMAT(2, 3);
    // Sets the file's size; 0 on success, -1 on failure.
    virtual int Truncate(int size);
    // The memory block behind a memory stream; a plain file has none: null, size unchanged.
    virtual void* GetMemoryBuffer(int& size);

private:
    template <typename Value>
    Value ReadValue(Value& value, bool swap);

    KFileHandle mHandle;
    KString mPath;
    bool mCloseFailed = false;
    // Open for reading only: the C runtime's buffer then holds nothing the file does not.
    bool mReadOnly = false;
};

// Reads one line of at most capacity - 1 bytes into buffer and terminates it. "\n", "\r\n" and
// a lone "\r" end a line and stay in the text; when only the "\n" of a "\r\n" does not fit, it
// begins the next read. Null for a capacity below 1, and at the end of the file when nothing
// was read.
char* KVizReadLine(char* buffer, int capacity, std::FILE* file);

// Deletes a file (never a folder); 0 when it was deleted, -1 otherwise.
int KVizRemoveFile(const KString& path);
