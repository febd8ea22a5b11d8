#pragma once
// KVizMemoryFieldWriter: a small handle over a field-file container that writes binary fields
// into a memory block: a complete small binary VIZ file, handed back by End.
#include <cstdint>

#include "core/support/ktime.h"

class KViz;

struct KVizMemoryFieldWriter {
    KViz* mViz = nullptr;
    void* mBuffer = nullptr;
    std::uint32_t mSize = 0;

    // Stores null, then a new writer with no container and no block; answers the out-pointer.
    static KVizMemoryFieldWriter** Create(KVizMemoryFieldWriter** writer);
    // Makes the container (and a 1024-byte block when there is none) and creates the file.
    static bool Begin(KVizMemoryFieldWriter* writer);
    // Closes the file into the handle's block and size and deletes the container.
    static bool End(KVizMemoryFieldWriter* writer);
    // Frees the block and the handle and clears the pointer.
    static void Free(KVizMemoryFieldWriter** writer);

    void FieldWriteBegin(const char* name);
    void FieldWriteEnd();
    void FieldWriteBlockBegin();
    void FieldWriteBlockEnd();
    void FieldWriteChar(char value);
    void FieldWriteString(const char* value);
    void FieldWriteInt(std::int32_t value);
    void FieldWriteInt64(std::int64_t value);
    void FieldWriteFloat(float value);
    void FieldWriteDouble(double value);
    void FieldWriteTime(KTime time);
};
