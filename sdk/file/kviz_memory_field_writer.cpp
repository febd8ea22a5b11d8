/*
 * Forwards field writes to a KViz container that the handle owns and that writes into a memory
 * block. Begin has to come before the field calls, which are dropped silently while there is no
 * container. End closes the container and takes over the resulting block and size; that block
 * stays with the handle, so another Begin reuses it until Free releases it.
 */
#include "file/kviz_memory_field_writer.h"

#include <new>

#include "core/support/kmemory.h"
#include "file/kviz.h"

KVizMemoryFieldWriter** KVizMemoryFieldWriter::Create(KVizMemoryFieldWriter** writer) {
    *writer = nullptr;
    *writer = new (std::nothrow) KVizMemoryFieldWriter();
    // The out-pointer is returned even when the allocation failed, so callers must test *writer,
    // not the result.
    return writer;
}

bool KVizMemoryFieldWriter::Begin(KVizMemoryFieldWriter* writer) {
    if (!writer) return false;
    delete writer->mViz;
    writer->mViz = new KViz();
    // A block kept from an earlier round goes in again at its present size.
    if (!writer->mBuffer) {
        writer->mBuffer = KMemoryMalloc(1024);
        writer->mSize = writer->mBuffer ? 1024 : 0;
    }
    return writer->mViz->CreateOnBuffer(writer->mBuffer, writer->mSize, true, false, nullptr);
}

bool KVizMemoryFieldWriter::End(KVizMemoryFieldWriter* writer) {
    if (!writer || !writer->mViz) return false;
    void* block = nullptr;
    std::uint32_t size = 0;
    const bool closed = writer->mViz->CloseFile(&block, &size);
    // Closing may hand back another block than the one given, so pointer and size are replaced
    // together.
    if (block) writer->mBuffer = block, writer->mSize = size;
    // The container goes even when closing failed, so a second End returns false.
    delete writer->mViz;
    writer->mViz = nullptr;
    return closed;
}

void KVizMemoryFieldWriter::Free(KVizMemoryFieldWriter** writer) {
    if (!writer) return;
    if (*writer) {
        delete (*writer)->mViz;
        KMemoryFree((*writer)->mBuffer);
        (*writer)->mSize = 0;
        delete *writer;
    }
    *writer = nullptr;
}

void KVizMemoryFieldWriter::FieldWriteBegin(const char* name) {
    if (mViz) mViz->FieldWriteBegin(name);
}
void KVizMemoryFieldWriter::FieldWriteEnd() {
    if (mViz) mViz->FieldWriteEnd();
}
void KVizMemoryFieldWriter::FieldWriteBlockBegin() {
    if (mViz) mViz->FieldWriteBlockBegin();
}
void KVizMemoryFieldWriter::FieldWriteBlockEnd() {
    if (mViz) mViz->FieldWriteBlockEnd();
}
void KVizMemoryFieldWriter::FieldWriteChar(char value) {
    if (mViz) mViz->FieldWriteChar(value);
}
void KVizMemoryFieldWriter::FieldWriteString(const char* value) {
    if (mViz) mViz->FieldWriteString(value);
}
void KVizMemoryFieldWriter::FieldWriteInt(std::int32_t value) {
    if (mViz) mViz->FieldWriteInt(value);
}
void KVizMemoryFieldWriter::FieldWriteInt64(std::int64_t value) {
    if (mViz) mViz->FieldWriteInt64(value);
}
void KVizMemoryFieldWriter::FieldWriteFloat(float value) {
    if (mViz) mViz->FieldWriteFloat(value);
}
void KVizMemoryFieldWriter::FieldWriteDouble(double value) {
    if (mViz) mViz->FieldWriteDouble(value);
}
void KVizMemoryFieldWriter::FieldWriteTime(KTime time) {
    if (mViz) mViz->FieldWriteTime(time);
}
