#pragma once
// KChainedFile: one layer of a stream chain. It forwards every operation to the layer below it or,
// as the last layer, to the plain or memory stream it creates when the chain is opened. Layers
// that transform or check the bytes derive from it; such a layer reaches the untransformed bytes
// below it by calling the KChainedFile form of an operation on itself.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "file/kfile.h"

class KChainedFile {
public:
    // Stream modes.
    enum StreamMode { kClosed = 0, kReading = 1, kWriting = 2 };

    // startOffset: where this layer's own data begins in the stream below (used by the
    // enciphering layer). ownsNext: the layer deletes next when it is destroyed.
    KChainedFile(std::int64_t startOffset, KChainedFile* next, int streamMode, bool ownsNext);
    // Deletes the next layer when owned and the end stream (which closes its file); flushes
    // nothing, so layers that write on closing must be closed first.
    virtual ~KChainedFile();
    KChainedFile(const KChainedFile&) = delete;
    KChainedFile& operator=(const KChainedFile&) = delete;

    // Each open forwards to the next layer or, on the last layer, replaces the end stream with a
    // fresh one and opens it. The stream mode follows: 0 on failure; reading for OpenMemory, for
    // a mode text holding "r" and for mode number 0; writing otherwise.
    virtual bool OpenMemory(void* block, std::uint32_t size, bool growable);
    virtual bool Open(const char* path, const char* mode);
    virtual bool OpenMode(const char* path, int mode, bool text);
    virtual void Close();
    // Whether the last Close of the end stream found its writes incomplete (KFile).
    bool LastCloseFailed() const;
    virtual std::size_t Read(void* buffer, std::size_t count);
    // Reads up to count bytes from position on, the position staying where it was. A plain layer
    // hands it down to the end stream, which reads in place; a layer of a derived class may
    // transform or check its bytes, so through it the bytes are read with Read between two seeks.
    std::size_t ReadAt(int position, void* buffer, std::size_t count);
    virtual char* ReadString(char* buffer, int capacity);
    virtual std::size_t Write(const void* buffer, std::size_t count);
    // KFile::WriteAt on the end stream: the bytes go below every layer as they are, so only the
    // owner of a chain without a transforming layer may use it.
    bool WriteAt(int position, const void* buffer, std::size_t count);
    virtual void Seek(int origin, int offset);
    virtual int Tell() const;
    virtual void SetPosition(int position);
    virtual bool IsOpen() const;
    virtual int Error() const;
    virtual void ClearError();
    virtual bool EndOfFile() const;
    // Writes the formatted text without its terminating zero byte; answers the bytes written.
    virtual std::size_t Printf(const char* format, ...) TREVANE_PRINTF_FORMAT(2, 3);
    virtual int Truncate(int size);


    // The memory block of this layer's own end stream (a chain opened on memory); null otherwise.
    void* GetMemoryBuffer(int& size);

    int GetStreamMode() const { return mStreamMode; }
    std::int64_t GetStartOffset() const { return mStartOffset; }
    KChainedFile* GetNext() const { return mNext; }

private:
    // Records the stream mode an open leads to.
    bool Opened(bool success, int modeOnSuccess);
    // The end stream, freshly made for an open of the last layer.
    KFile& ReplaceEndFile(std::unique_ptr<KFile> file);

    std::int64_t mStartOffset;
    KChainedFile* mNext;
    int mStreamMode;
    bool mOwnsNext;
    std::unique_ptr<KFile> mEndFile;
};
