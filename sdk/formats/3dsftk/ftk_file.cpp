#include "formats/3dsftk/ftk_file.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/support/kfile_utf8.h"
#include "formats/3dsftk/ftk_alloc_internal.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file_internal.h"

int FtkBufferSize = 8192;

namespace {

constexpr const char* kModule = "3dsfile";

struct FileTable {
    FtkFileRecord** slots = nullptr;
    std::uint8_t count = 0;
    FtkFileRecord* current = nullptr;
    std::uint8_t currentIndex = 0;
};

FileTable gFiles;

std::FILE* OpenStream(const char* path, const char* mode) {
    KFileHandle handle;
    OpenFileUtf8(handle, path, mode);
    return handle.mStream;
}

void GiveBuffer(FtkFileRecord* record) {
    if (record->buffer && record->stream) {
        std::setvbuf(record->stream, static_cast<char*>(record->buffer), _IOFBF,
                     static_cast<std::size_t>(record->bufferSize));
    }
}

void FreeRecord(FtkFileRecord* record) {
    FtkUnregisterFile(record);
    if (gFiles.current == record) gFiles.current = nullptr;
    FtkFree(record->path);
    FtkFree(record->buffer);
    FtkFree(record);
}

// The folder part of a path: everything up to its last separator, which is never the first
// character; empty without one.
std::string FolderOf(const char* path) {
    const std::size_t length = std::strlen(path);
    for (std::size_t i = length; i-- > 1;) {
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') return std::string(path, i + 1);
    }
    return std::string();
}

// Creates a new empty file with an unused name in the folder, refusing any name that exists, and
// answers its path; empty when none could be made.
std::string CreateTemporaryFile(const std::string& folder) {
    static unsigned counter = 0;
    const auto clock = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "ftk%lx_%llx_%u.tmp", static_cast<long>(getpid()),
                      clock + static_cast<unsigned long long>(attempt) * 7919u, ++counter);
        std::string path = folder + name;
        if (std::FILE* file = OpenStream(path.c_str(), "wbx")) {
            std::fclose(file);
            return path;
        }
    }
    return std::string();
}

// Reopens the record's file for reading at a position; false when it cannot be opened.
bool ReopenAt(FtkFileRecord* record, long position) {
    record->stream = OpenStream(record->path, "rb");
    if (!record->stream) return false;
    GiveBuffer(record);
    std::fseek(record->stream, position, SEEK_SET);
    return true;
}

int AccessOfMode(const char* mode, int length) {
    for (int i = 0; i < length; ++i) {
        if (mode[i] == 'r') return kFtkReadAccess;
        if (mode[i] == 'w') return kFtkWriteAccess;
    }
    return 0;
}

}  // namespace

std::int64_t FtkTell64() {
    std::FILE* stream = FtkGetCurrentStream();
    return stream ? static_cast<std::int64_t>(std::ftell(stream)) : -1;
}

std::int64_t FtkFileLength(FtkFileRecord* record) {
    if (!record || !record->stream) return -1;
    const long position = std::ftell(record->stream);
    if (position < 0 || std::fseek(record->stream, 0, SEEK_END) != 0) return -1;
    const long length = std::ftell(record->stream);
    std::fseek(record->stream, position, SEEK_SET);
    return length;
}

void FtkInitFileTable() {
    gFiles.slots = FtkNewArray<FtkFileRecord*>(kModule, __LINE__, kFtkMaxFiles);
    gFiles.count = 0;
    gFiles.currentIndex = 0;
}

void FtkRegisterFile(FtkFileRecord* record) {
    if (!record) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    if (!gFiles.slots) {
        FtkInitFileTable();
        if (FtkErrorPending()) return;
    }
    int slot = 0;
    while (slot < gFiles.count && gFiles.slots[slot]) ++slot;
    if (slot >= kFtkMaxFiles) {
        FtkPushError(ERR_TOO_MANY_FILES);
        return;
    }
    if (slot == gFiles.count) ++gFiles.count;
    gFiles.slots[slot] = record;
    record->index = static_cast<std::uint8_t>(slot);
}

std::uint8_t FtkUnregisterFile(FtkFileRecord* record) {
    if (!record) return kFtkNoFileIndex;
    const std::uint8_t index = record->index;
    if (gFiles.slots && index < gFiles.count && gFiles.slots[index] == record) {
        gFiles.slots[index] = nullptr;
        record->index = kFtkNoFileIndex;
    }
    return index;
}

FtkFileRecord* FtkGetFileByIndex(std::uint8_t index) {
    return gFiles.slots && index < gFiles.count ? gFiles.slots[index] : nullptr;
}

bool FtkIsFileIndexValid(std::uint8_t index) {
    return index != kFtkNoFileIndex && FtkGetFileByIndex(index) != nullptr;
}

FtkFileRecord* FtkFindFileByName(const char* path) {
    if (!path || !gFiles.slots) return nullptr;
    for (int i = 0; i < gFiles.count; ++i) {
        FtkFileRecord* record = gFiles.slots[i];
        if (record && record->path && std::strcmp(record->path, path) == 0) return record;
    }
    return nullptr;
}

void FtkSetCurrentFile(FtkFileRecord* record) {
    gFiles.current = record;
    gFiles.currentIndex = record ? record->index : kFtkNoFileIndex;
}

void FtkSetCurrentFileByIndex(std::uint8_t index) {
    if (FtkFileRecord* record = FtkGetFileByIndex(index)) FtkSetCurrentFile(record);
}

FtkFileRecord* FtkGetCurrentFile() {
    return gFiles.current;
}

std::FILE* FtkGetCurrentStream() {
    return gFiles.current ? gFiles.current->stream : nullptr;
}

std::uint8_t FtkGetCurrentFileIndex() {
    return gFiles.currentIndex;
}

std::uint32_t FtkTell() {
    const std::int64_t position = FtkTell64();
    return position < 0 ? 0 : static_cast<std::uint32_t>(position);
}

int FtkSeek(std::int64_t offset) {
    std::FILE* stream = FtkGetCurrentStream();
    if (!stream || offset < 0) return -1;
    // A written file is sought back to where it already is before every chunk: fseek would flush
    // the buffer and ask the system each time, two calls per chunk on a file of many small ones.
    // A stream opened only for writing is never read, so staying put is the same.
    if (gFiles.current->access == kFtkWriteAccess && std::ftell(stream) == offset) return 0;
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET);
}

void FtkInitFileRecord(FtkFileRecord** record) {
    if (!record) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    *record = FtkNewRecord<FtkFileRecord>(kModule, __LINE__);
    if (*record) (*record)->index = kFtkNoFileIndex;
}

FtkFileRecord* FtkOpenFile(const char* path, const char* mode) {
    if (!path || !mode) {
        FtkPushError(ERR_INVALID_ARG);
        return nullptr;
    }
    FtkFileRecord* existing = FtkFindFileByName(path);
    FtkFileRecord* record = nullptr;
    FtkInitFileRecord(&record);
    if (FtkErrorPending()) {
        // A failed open frees its record rather than leaving it in the table.
        if (record) FreeRecord(record);
        FtkPushError(ERR_INIT_FAILED);
        return nullptr;
    }
    FtkRegisterFile(record);
    if (FtkErrorPending()) {
        FreeRecord(record);
        return nullptr;
    }
    record->path = FtkCopyText(path);
    if (!record->path) {
        FreeRecord(record);
        return nullptr;
    }
    // A mode text longer than 31 characters has no access: ERR_STRING_TOO_LONG, then the failure.
    const int length = FtkStrLenLimited(mode, 30);
    record->access = FtkErrorPending() ? 0 : AccessOfMode(mode, length);
    if (record->access == 0) {
        FreeRecord(record);
        FtkPushError(ERR_INIT_FAILED);
        return nullptr;
    }
    if (existing) {
        if (existing->access == record->access) {
            FreeRecord(record);
            return existing;
        }
        if (existing->access & kFtkReadAccess) {
            FtkSwitchToTemporaryCopy(existing);
        } else {
            FtkCloseFile(existing);
        }
        if (FtkErrorPending()) {
            FreeRecord(record);
            return nullptr;
        }
    }
    record->stream = OpenStream(path, record->access == kFtkReadAccess ? "rb" : "wb");
    if (!record->stream) {
        FreeRecord(record);
        FtkPushError(ERR_OPENING_FILE);
        return nullptr;
    }
    if (FtkBufferSize > 0) {
        record->buffer = FtkMalloc(kModule, __LINE__, static_cast<std::size_t>(FtkBufferSize));
        if (record->buffer) {
            record->bufferSize = FtkBufferSize;
            GiveBuffer(record);
        }
    }
    return record;
}

void FtkSwitchToTemporaryCopy(FtkFileRecord* record) {
    if (!record || !record->path) {
        FtkPushError(ERR_INVALID_ARG);
        return;
    }
    long position = 0;
    if (record->stream) {
        position = std::ftell(record->stream);
        const int closed = std::fclose(record->stream);
        record->stream = nullptr;
        if (closed != 0) {
            FtkPushError(ERR_CLOSING_FILE);
            return;
        }
    }
    // The new name is taken by creating the file exclusively beside the old one; the rename then
    // replaces that empty file, so no other file can take the name in between.
    const std::string temporary = CreateTemporaryFile(FolderOf(record->path));
    if (temporary.empty() || std::rename(record->path, temporary.c_str()) != 0) {
        if (!temporary.empty()) std::remove(temporary.c_str());
        ReopenAt(record, position);
        FtkPushError(ERR_OPENING_FILE);
        return;
    }
    char* path = FtkCopyText(temporary.c_str());
    if (!path) {
        // The file now lies at the temporary name: keep reading it there and delete it on close.
        std::rename(temporary.c_str(), record->path);
        ReopenAt(record, position);
        return;
    }
    FtkFree(record->path);
    record->path = path;
    record->temporary = 1;
    if (!ReopenAt(record, position)) FtkPushError(ERR_OPENING_FILE);
}

void FtkCloseFile(FtkFileRecord* record) {
    if (!record) return;
    bool failed = false;
    if (record->stream) {
        failed = std::fclose(record->stream) != 0;
        record->stream = nullptr;
        if (record->temporary && record->path) std::remove(record->path);
    }
    FreeRecord(record);
    if (failed) FtkPushError(ERR_CLOSING_FILE);
}

void FtkCloseAllFiles() {
    if (gFiles.slots) {
        // Every file is closed even when one fails to close: none is left open behind a failure.
        for (int i = 0; i < gFiles.count; ++i) {
            if (gFiles.slots[i]) FtkCloseFile(gFiles.slots[i]);
        }
        FtkFree(gFiles.slots);
    }
    gFiles = FileTable();
}
