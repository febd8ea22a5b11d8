#pragma once
// What the toolkit's tests share: a scratch folder per test, a clean process-wide toolkit state
// around each test, databases saved to and loaded from files, and 3DS bytes built by hand.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_chunk.h"
#include "formats/3dsftk/ftk_chunk_data.h"
#include "formats/3dsftk/ftk_database.h"
#include "formats/3dsftk/ftk_error.h"
#include "formats/3dsftk/ftk_file.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {

class FtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        FtkClearErrors();
        char pattern[] = "/tmp/ftk_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override {
        for (FtkDatabase*& database : mDatabases) FtkReleaseDatabase(&database);
        FtkCloseAllFiles();
        FtkClearErrors();
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::string Path(const std::string& name) const { return mFolder + "/" + name; }
    const std::string& Folder() const { return mFolder; }

    // A database of the kind, released after the test.
    FtkDatabase* NewDatabase(int kind) {
        FtkDatabase* database = nullptr;
        FtkInitDatabase(&database);
        FtkCreateNewDatabase(database, kind);
        mDatabases.push_back(database);
        return database;
    }

    // Saves the database to a new file and closes it; false when the toolkit reported an error.
    bool Save(FtkDatabase* database, const std::string& path) {
        FtkFileRecord* file = FtkOpenFile(path.c_str(), "wb");
        if (!file) return false;
        FtkSaveDatabase(file, database);
        const bool saved = !FtkErrorFlag;
        FtkCloseFile(file);
        return saved && !FtkErrorFlag;
    }

    // Loads a file into a new database (released after the test); its file stays open. Null when
    // the toolkit reported an error.
    FtkDatabase* Load(const std::string& path) {
        FtkFileRecord* file = FtkOpenFile(path.c_str(), "rb");
        if (!file) return nullptr;
        FtkDatabase* database = nullptr;
        FtkInitDatabase(&database);
        mDatabases.push_back(database);
        FtkLoadDatabase(file, database);
        return FtkErrorFlag ? nullptr : database;
    }

private:
    std::string mFolder;
    std::vector<FtkDatabase*> mDatabases;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian values and chunks, for files built by hand.
inline std::string U16(unsigned value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
inline std::string U32(std::uint32_t value) {
    return U16(value & 0xFFFF) + U16(value >> 16);
}
inline std::string F32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}
inline std::string Text(const std::string& text) {
    return text + std::string(1, '\0');
}
// A chunk whose size covers its header and body.
inline std::string Chunk(unsigned tag, const std::string& body) {
    return U16(tag) + U32(static_cast<std::uint32_t>(body.size() + 6)) + body;
}
// A chunk whose size field says something else.
inline std::string ChunkWithSize(unsigned tag, std::uint32_t size, const std::string& body) {
    return U16(tag) + U32(size) + body;
}

// The direct children of a chunk, in order.
inline std::vector<FtkChunk*> Children(FtkChunk* chunk) {
    std::vector<FtkChunk*> children;
    for (FtkChunk* child = chunk ? chunk->children : nullptr; child; child = child->next) {
        children.push_back(child);
    }
    return children;
}

inline std::vector<std::int32_t> ChildTags(FtkChunk* chunk) {
    std::vector<std::int32_t> tags;
    for (FtkChunk* child : Children(chunk)) tags.push_back(child->tag);
    return tags;
}

inline FtkChunk* Find(FtkChunk* chunk, std::int32_t tag) {
    FtkChunk* found = nullptr;
    return FtkFindChunk(chunk, tag, &found);
}

}  // namespace ftk_test
