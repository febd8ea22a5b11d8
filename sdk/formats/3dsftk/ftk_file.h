#pragma once
// Open files of the 3DS file toolkit. The read and write primitives take no file: the toolkit
// keeps a process-wide table of open files, addressed by a one-byte slot index, and one current
// file on which every primitive works. Chunks loaded from a file name its slot, and read their data
// from it on demand, so a loaded file stays open until its database is released.
#include <cstdint>
#include <cstdio>

// Access bits of an open file.
constexpr std::int32_t kFtkReadAccess = 1;
constexpr std::int32_t kFtkWriteAccess = 2;
// Slots of the file table, and the index of a record that is not in it.
constexpr int kFtkMaxFiles = 252;
constexpr std::uint8_t kFtkNoFileIndex = 255;

struct FtkFileRecord {
    std::FILE* stream;
    // The name the file was opened with; after a move aside, the temporary name.
    char* path;
    std::int32_t access;
    std::uint8_t index;
    // The stream's own buffer, or null.
    void* buffer;
    std::int32_t bufferSize;
    // 1 once the file was moved to a temporary name: closing it then deletes the file.
    std::uint8_t temporary;
};

void FtkInitFileTable();
// Puts the record in the lowest free slot; ERR_TOO_MANY_FILES when all 252 are taken.
void FtkRegisterFile(FtkFileRecord* record);
// Empties the record's slot when it holds this record; answers the record's old index.
std::uint8_t FtkUnregisterFile(FtkFileRecord* record);
FtkFileRecord* FtkGetFileByIndex(std::uint8_t index);
bool FtkIsFileIndexValid(std::uint8_t index);
// The first open record of exactly this path (letter case counts), or null.
FtkFileRecord* FtkFindFileByName(const char* path);

void FtkSetCurrentFile(FtkFileRecord* record);
// An index that names no record leaves the current file as it is.
void FtkSetCurrentFileByIndex(std::uint8_t index);
// Null when no file is current.
FtkFileRecord* FtkGetCurrentFile();
std::FILE* FtkGetCurrentStream();
std::uint8_t FtkGetCurrentFileIndex();
// Position in the current stream; 0 without one.
std::uint32_t FtkTell();
// Moves the current stream to an offset from the start; 0 on success.
int FtkSeek(std::int64_t offset);

void FtkInitFileRecord(FtkFileRecord** record);
// Opens a path for reading (the first 'r' or 'w' of the mode decides) or writing and registers
// it. A path already open with the same access gives the open record; writing a path that is
// open for reading first moves that file aside, so the records loaded from it stay readable;
// reading a path open for writing closes the written file first. Null on failure.
FtkFileRecord* FtkOpenFile(const char* path, const char* mode);
// Moves an open read file to a new temporary file beside it and goes on reading it there.
void FtkSwitchToTemporaryCopy(FtkFileRecord* record);
// Closes the stream (deleting a temporary file), takes the record out of the table and frees it.
void FtkCloseFile(FtkFileRecord* record);
// Closes every file of the table and frees the table.
void FtkCloseAllFiles();
