/*
 * Passes stream operations down a chain of layers until the last one, which owns the real file or
 * memory stream. A layer with a next layer never makes an end stream, so each operation tries
 * mNext first, then mEndFile, and otherwise answers a neutral value such as 0, false or null. An
 * open travels down the chain, and each layer notes its own stream mode as the result comes back
 * up. Calls made on mNext are virtual where the operation is, so derived layers below take part.
 */
#include "file/kchained_file.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "file/kmemory_file.h"

KChainedFile::KChainedFile(std::int64_t startOffset, KChainedFile* next, int streamMode,
                           bool ownsNext)
    : mStartOffset(startOffset), mNext(next), mStreamMode(streamMode), mOwnsNext(ownsNext) {}

KChainedFile::~KChainedFile() {
    // An owned next layer deletes its own next in turn, so one delete can take down the whole
    // chain. The end stream goes with its unique_ptr.
    if (mOwnsNext) delete mNext;
    mNext = nullptr;
}

bool KChainedFile::Opened(bool success, int modeOnSuccess) {
    mStreamMode = success ? modeOnSuccess : kClosed;
    return success;
}

KFile& KChainedFile::ReplaceEndFile(std::unique_ptr<KFile> file) {
    // The previous end stream is destroyed here, before Open or OpenMode opens the new one.
    mEndFile = std::move(file);
    return *mEndFile;
}

bool KChainedFile::OpenMemory(void* block, std::uint32_t size, bool growable) {
    bool success;
    if (mNext) {
        success = mNext->OpenMemory(block, size, growable);
    } else {
        auto memory = std::make_unique<KMemoryFile>();
        success = memory->SetBuffer(block, size, growable);
        // Stored even if SetBuffer failed; the stream mode then tells that the layer is closed.
        ReplaceEndFile(std::move(memory));
    }
    return Opened(success, kReading);
}

bool KChainedFile::Open(const char* path, const char* mode) {
    const bool success = mNext ? mNext->Open(path, mode)
                               : ReplaceEndFile(std::make_unique<KFile>()).Open(path, mode);
    // Any "r" counts as reading, so "r+b" gives kReading although it also permits writing. A null
    // mode text is not taken as reading.
    const bool reading = mode && std::strchr(mode, 'r');
    return Opened(success, reading ? kReading : kWriting);
}

bool KChainedFile::OpenMode(const char* path, int mode, bool text) {
    const bool success = mNext
                             ? mNext->OpenMode(path, mode, text)
                             : ReplaceEndFile(std::make_unique<KFile>()).OpenMode(path, mode, text);
    return Opened(success, mode != KFile::kRead ? kWriting : kReading);
}

void KChainedFile::Close() {
    if (mNext) {
        mNext->Close();
    } else if (mEndFile) {
        // The closed end stream is kept, because LastCloseFailed asks it afterwards.
        mEndFile->Close();
    } else {
        // With nothing below, the mode given to the constructor stays in place.
        return;
    }
    mStreamMode = kClosed;
}

bool KChainedFile::LastCloseFailed() const {
    if (mNext) return mNext->LastCloseFailed();
    return mEndFile && mEndFile->LastCloseFailed();
}

std::size_t KChainedFile::Read(void* buffer, std::size_t count) {
    if (mNext) return mNext->Read(buffer, count);
    return mEndFile ? mEndFile->Read(buffer, count) : 0;
}

std::size_t KChainedFile::ReadAt(int position, void* buffer, std::size_t count) {
    // ReadAt is not virtual, so the dynamic type is tested here. A derived layer goes through its
    // own Tell, SetPosition and Read, and the old position is restored even after a short read.
    if (typeid(*this) != typeid(KChainedFile)) {
        const int saved = Tell();
        SetPosition(position);
        const std::size_t got = Read(buffer, count);
        SetPosition(saved);
        return got;
    }
    // The next layer repeats the type test for itself, so a derived layer further down still sees
    // the bytes it must transform.
    if (mNext) return mNext->ReadAt(position, buffer, count);
    return mEndFile ? mEndFile->ReadAt(position, buffer, count) : 0;
}

char* KChainedFile::ReadString(char* buffer, int capacity) {
    if (mNext) return mNext->ReadString(buffer, capacity);
    return mEndFile ? mEndFile->ReadString(buffer, capacity) : nullptr;
}

std::size_t KChainedFile::Write(const void* buffer, std::size_t count) {
    if (mNext) return mNext->Write(buffer, count);
    return mEndFile ? mEndFile->Write(buffer, count) : 0;
}

bool KChainedFile::WriteAt(int position, const void* buffer, std::size_t count) {
    if (mNext) return mNext->WriteAt(position, buffer, count);
    return mEndFile && mEndFile->WriteAt(position, buffer, count);
}

void KChainedFile::Seek(int origin, int offset) {
    if (mNext) {
        mNext->Seek(origin, offset);
    } else if (mEndFile) {
        mEndFile->Seek(origin, offset);
    }
}

int KChainedFile::Tell() const {
    if (mNext) return mNext->Tell();
    return mEndFile ? mEndFile->Tell() : 0;
}

void KChainedFile::SetPosition(int position) {
    if (mNext) {
        mNext->SetPosition(position);
    } else if (mEndFile) {
        mEndFile->SetPosition(position);
    }
}

bool KChainedFile::IsOpen() const {
    if (mNext) return mNext->IsOpen();
    return mEndFile && mEndFile->IsOpen();
}

int KChainedFile::Error() const {
    if (mNext) return mNext->Error();
    return mEndFile ? mEndFile->Error() : 0;
}

void KChainedFile::ClearError() {
    if (mNext) {
        mNext->ClearError();
    } else if (mEndFile) {
        mEndFile->ClearError();
    }
}

bool KChainedFile::EndOfFile() const {
    if (mNext) return mNext->EndOfFile();
    return mEndFile && mEndFile->EndOfFile();
}

std::size_t KChainedFile::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const KFormattedText text(format, args);
    va_end(args);
    if (!text.IsOk()) return 0;
    // The finished text goes down through Write, since a second Printf would take any percent sign
    // in it as a format. It does not pass through this object's own Write, so an override there is
    // not reached.
    if (mNext) return mNext->Write(text.Text(), text.Length());
    return mEndFile ? mEndFile->Write(text.Text(), text.Length()) : 0;
}

int KChainedFile::Truncate(int size) {
    if (mNext) return mNext->Truncate(size);
    return mEndFile ? mEndFile->Truncate(size) : -1;
}

void* KChainedFile::GetMemoryBuffer(int& size) {
    // Only this layer's end stream is asked, never the next layer; without one, size is left
    // untouched.
    return mEndFile ? mEndFile->GetMemoryBuffer(size) : nullptr;
}
