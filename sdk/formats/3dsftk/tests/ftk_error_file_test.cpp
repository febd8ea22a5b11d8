// The error list and flag, the text helpers, the file table with its rules for paths that are
// already open, and the read and write primitives.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/3dsftk/ftk_primitives.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

// The gap at 20 and 21, between the last ordinary code 19 and N_ERRORS at 22, must give the
// unknown text just as the codes beyond both ends, -1 and 23, do.
TEST(FtkErrors, EveryCodeHasItsTextAndOthersTheUnknownText) {
    const struct {
        int code;
        const char* prefix;
    } cases[] = {{0, "NO_FTK_ERRORS: "},       {1, "ERR_NO_MEM: "},
                 {4, "ERR_INVALID_CHUNK: "},   {13, "ERR_READING_FILE: Error occured"},
                 {19, "ERR_TOO_MANY_FILES: "}, {22, "N_ERRORS: More errors were reported then"}};
    // Only the prefix is compared, so the rest of a message can be reworded without failing here.
    for (const auto& entry : cases) {
        EXPECT_EQ(std::strncmp(FtkErrorText(entry.code), entry.prefix, std::strlen(entry.prefix)),
                  0)
            << entry.code;
    }
    for (int code : {20, 21, -1, 23}) {
        EXPECT_STREQ(FtkErrorText(code), "Unknown error code was encountered") << code;
    }
}

// The list is global state, so the test clears it first and then relies on the exact order of
// pushes. Code 0 is no error: pushing it neither sets the flag nor takes an entry, which is why
// code 1 lands in entry 0 and code i + 1 in entry i.
TEST(FtkErrors, ListKeepsNineteenThenTheFirstLostCodeThenOverflow) {
    FtkClearErrors();
    FtkPushError(0);
    EXPECT_EQ(FtkErrorFlag, 0);
    EXPECT_EQ(FtkErrorList[0].code, 0);
    for (int code = 1; code <= 19; ++code) FtkPushError(code);
    EXPECT_EQ(FtkErrorFlag, 1);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(FtkErrorList[i].code, i + 1);
    // Nineteen pushes fill the ordinary entries exactly, so the entry after them still reads 0.
    EXPECT_EQ(FtkErrorList[kFtkErrorListEntries].code, 0);
    // The twentieth error finds no ordinary entry left and goes into the overflow entry under its
    // own code, so a single lost error can still be identified.
    FtkPushError(ERR_NO_MEM);
    EXPECT_EQ(FtkErrorList[kFtkErrorOverflowEntry].code, ERR_NO_MEM);
    // From the next push on, the overflow entry reads N_ERRORS instead. The second push shows that
    // it stays that way, and the loop below that the first nineteen codes are not disturbed.
    FtkPushError(ERR_INVALID_ARG);
    FtkPushError(ERR_INVALID_ARG);
    EXPECT_EQ(FtkErrorList[kFtkErrorOverflowEntry].code, N_ERRORS);
    EXPECT_STREQ(FtkErrorList[kFtkErrorOverflowEntry].text, FtkErrorText(N_ERRORS));
    for (int i = 0; i < 19; ++i) EXPECT_EQ(FtkErrorList[i].code, i + 1);
    FtkClearErrors();
    EXPECT_EQ(FtkErrorFlag, 0);
    EXPECT_EQ(FtkErrorList[0].code, 0);
    EXPECT_EQ(FtkErrorList[kFtkErrorOverflowEntry].code, 0);
}

// With a limit of 30, lengths 30 and 31 are returned as they are and raise nothing, while 32 gives
// 0 and ERR_STRING_TOO_LONG. A result of 0 is therefore ambiguous: it can also be an empty text,
// and only the error list tells the two apart.
TEST(FtkErrors, LimitedLengthAndDuplicates) {
    FtkClearErrors();
    EXPECT_EQ(FtkStrLenLimited(std::string(30, 'a').c_str(), 30), 30);
    EXPECT_EQ(FtkStrLenLimited(std::string(31, 'a').c_str(), 30), 31);
    EXPECT_EQ(FtkStrLenLimited("", 30), 0);
    EXPECT_EQ(FtkErrorFlag, 0);
    EXPECT_EQ(FtkStrLenLimited(std::string(32, 'a').c_str(), 30), 0);
    EXPECT_EQ(FtkErrorList[0].code, ERR_STRING_TOO_LONG);
    // The list was not cleared after the text that was too long, so the error for the null pointer
    // is appended as entry 1.
    EXPECT_EQ(FtkStrLenLimited(nullptr, 30), 0);
    EXPECT_EQ(FtkErrorList[1].code, ERR_INVALID_ARG);
    FtkClearErrors();
    // An empty text is still duplicated into memory of its own, holding just the terminator, and
    // the caller releases it with FtkFree.
    char* empty = FtkStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    FtkFree(empty);
}

using FtkFiles = FtkTest;

TEST_F(FtkFiles, SamePathOpenedTwiceForReadingIsOneRecord) {
    WriteBytes(Path("a.bin"), "abc");
    FtkFileRecord* first = FtkOpenFile(Path("a.bin").c_str(), "rb");
    // The mode differs in its text but is still a read, so the open record is handed back. Callers
    // that open a path twice this way share one record, and with it one read position.
    FtkFileRecord* second = FtkOpenFile(Path("a.bin").c_str(), "r");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->index, 0);
    WriteBytes(Path("b.bin"), "x");
    FtkFileRecord* other = FtkOpenFile(Path("b.bin").c_str(), "rb");
    ASSERT_NE(other, nullptr);
    // Index 1, not 2, shows that the second open of a.bin used no slot.
    EXPECT_EQ(other->index, 1);
    EXPECT_FALSE(FtkErrorFlag);
}

// The read and write primitives take no file argument and work on the current file, so the test
// must switch it before each change between reader and writer. The reader has to keep both its
// contents and its position while a new file appears under the same path.
TEST_F(FtkFiles, WritingAPathBeingReadMovesTheOldFileAsideAndKeepsReadingIt) {
    const std::string path = Path("scene.3ds");
    WriteBytes(path, "old contents");
    FtkFileRecord* reader = FtkOpenFile(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    FtkSetCurrentFile(reader);
    // Three bytes are read into four zeroed ones, so the last zero ends the text for the
    // comparison.
    char first[4] = {};
    ASSERT_TRUE(FtkReadBytes(3, first));
    EXPECT_STREQ(first, "old");

    FtkFileRecord* writer = FtkOpenFile(path.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    EXPECT_NE(writer, reader);
    // The move happens inside the open for writing: the reader's record is marked temporary and
    // its path now names the moved file in the same folder.
    EXPECT_EQ(reader->temporary, 1);
    EXPECT_EQ(std::filesystem::path(reader->path).parent_path(), std::filesystem::path(Folder()));
    EXPECT_NE(std::string(reader->path), path);
    FtkSetCurrentFile(writer);
    ASSERT_TRUE(FtkWriteString("new"));
    FtkSetCurrentFile(reader);
    char rest[16] = {};
    // "old contents" has 12 characters and 3 were read before the move, so the 9 left are "
    // contents". Getting them proves that the position survived.
    ASSERT_TRUE(FtkReadBytes(9, rest));
    EXPECT_STREQ(rest, " contents");

    // The path is copied while the record is still open, because the record must not be used once
    // it is closed.
    const std::string temporary = reader->path;
    FtkCloseFile(writer);
    FtkCloseFile(reader);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // FtkWriteString also writes the terminating zero, so the expected file is four bytes long.
    EXPECT_EQ(ReadBytes(path), std::string("new", 4));
    // The distance between the two iterators is the number of entries in the folder. One entry
    // means that just the new scene.3ds is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(FtkErrorFlag);
}

// The opposite case to a write over a file being read: here the older record is closed, so the
// writer pointer must not be used after the second open.
TEST_F(FtkFiles, ReadingAPathBeingWrittenClosesTheWrittenFile) {
    const std::string path = Path("out.bin");
    FtkFileRecord* writer = FtkOpenFile(path.c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    FtkSetCurrentFile(writer);
    FtkWriteString("abc");
    FtkFileRecord* reader = FtkOpenFile(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    // The reader took its slot before the writer was closed.
    EXPECT_EQ(FtkGetFileByIndex(0), nullptr);
    EXPECT_EQ(FtkGetFileByIndex(1), reader);
    FtkSetCurrentFile(reader);
    char text[4];
    // "abc" and its zero fill the four bytes exactly.
    EXPECT_TRUE(FtkReadString(text, 4));
    EXPECT_STREQ(text, "abc");
}

// Characters before the first r or w are skipped and those after it do not change the access: "rw"
// reads, "wb+" writes and "xr" reads. A mode with neither letter is refused.
TEST_F(FtkFiles, ModeTextDecidesByItsFirstReadOrWrite) {
    WriteBytes(Path("m.bin"), "m");
    const struct {
        const char* mode;
        std::int32_t access;  // 0: refused
        int error;
    } cases[] = {
        {"wb+", kFtkWriteAccess, 0}, {"rw", kFtkReadAccess, 0},
        {"xr", kFtkReadAccess, 0},   {"a", 0, ERR_INIT_FAILED},
        {"", 0, ERR_INIT_FAILED},    {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbr", 0, ERR_STRING_TOO_LONG}};
    for (const auto& entry : cases) {
        // A refused mode leaves the error flag set, and that would make the next open fail
        // whatever its mode.
        FtkClearErrors();
        FtkFileRecord* file = FtkOpenFile(Path("m.bin").c_str(), entry.mode);
        if (entry.access == 0) {
            EXPECT_EQ(file, nullptr) << entry.mode;
            EXPECT_EQ(FtkErrorList[0].code, entry.error) << entry.mode;
            // The length check comes first, so the r at the end of the long mode does not count,
            // and the refusal then adds ERR_INIT_FAILED as a second entry.
            if (entry.error == ERR_STRING_TOO_LONG) {
                EXPECT_EQ(FtkErrorList[1].code, ERR_INIT_FAILED);
            }
        } else {
            ASSERT_NE(file, nullptr) << entry.mode;
            EXPECT_EQ(file->access, entry.access) << entry.mode;
            // Each case uses the same path, so a record left open would bring the rules for open
            // paths into the next case.
            FtkCloseFile(file);
        }
    }
    FtkClearErrors();
}

// A failed open must give its slot back: slot 0 is empty after it, and the next file that opens
// gets index 0.
TEST_F(FtkFiles, FailedOpenLeavesNothingInTheTable) {
    EXPECT_EQ(FtkOpenFile(Path("missing.3ds").c_str(), "rb"), nullptr);
    EXPECT_EQ(FtkErrorList[0].code, ERR_OPENING_FILE);
    EXPECT_EQ(FtkGetFileByIndex(0), nullptr);
    FtkClearErrors();
    WriteBytes(Path("there.3ds"), "x");
    FtkFileRecord* file = FtkOpenFile(Path("there.3ds").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->index, 0);
    // The error flag refuses every open until it is cleared.
    FtkPushError(ERR_READING_FILE);
    EXPECT_EQ(FtkOpenFile(Path("there.3ds").c_str(), "wb"), nullptr);
    EXPECT_EQ(FtkErrorList[1].code, ERR_INIT_FAILED);
}

// Records are initialised and registered directly, without opening anything on disk, so the table
// can be filled without 252 real files.
TEST_F(FtkFiles, TableHolds252FilesAndReusesFreedSlots) {
    std::vector<FtkFileRecord*> records;
    for (int i = 0; i < kFtkMaxFiles; ++i) {
        FtkFileRecord* record = nullptr;
        FtkInitFileRecord(&record);
        FtkRegisterFile(record);
        ASSERT_FALSE(FtkErrorFlag);
        EXPECT_EQ(record->index, i);
        records.push_back(record);
    }
    FtkFileRecord* extra = nullptr;
    FtkInitFileRecord(&extra);
    // A refused registration leaves the record with the caller, unchanged in its index, and the
    // same record can be registered again later.
    FtkRegisterFile(extra);
    EXPECT_EQ(FtkErrorList[0].code, ERR_TOO_MANY_FILES);
    EXPECT_EQ(extra->index, kFtkNoFileIndex);
    FtkClearErrors();
    // Freeing a slot in the middle shows that the table looks for a free slot instead of adding at
    // the end: extra gets index 3.
    FtkCloseFile(records[3]);
    FtkRegisterFile(extra);
    EXPECT_EQ(extra->index, 3);
    EXPECT_FALSE(FtkIsFileIndexValid(kFtkNoFileIndex));
    EXPECT_TRUE(FtkIsFileIndexValid(3));
}

// Primitives on a file written and read back.
class FtkPrimitives : public FtkTest {
protected:
    // Runs the given writes with a new p.bin as the current file. The file is closed before
    // returning, so the tests can then compare its bytes or open it again. A failed ASSERT leaves
    // just this helper, not the test that called it.
    void Write(const std::function<void()>& write) {
        FtkFileRecord* file = FtkOpenFile(Path("p.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        FtkSetCurrentFile(file);
        write();
        FtkCloseFile(file);
    }
    // Leaves the file open and current, so the reads that follow in the test continue from its
    // start.
    void OpenForReading() {
        FtkFileRecord* file = FtkOpenFile(Path("p.bin").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        FtkSetCurrentFile(file);
    }
};

// In a field of 11 bytes "abc" is followed by 8 zeros, while a text of 11 characters fills the
// field and has no terminator. Code that reads such a field cannot count on finding a zero in it.
TEST_F(FtkPrimitives, FixedStringsArePaddedOrWrittenWhole) {
    Write([] {
        FtkWriteFixedString("abc", 11);
        FtkWriteFixedString("abcdefghijk", 11);
    });
    EXPECT_EQ(ReadBytes(Path("p.bin")), std::string("abc") + std::string(8, '\0') + "abcdefghijk");
    OpenForReading();
    char field[11];
    EXPECT_TRUE(FtkReadFixedString(field, 11));
    EXPECT_STREQ(field, "abc");
    // The whole field is consumed, not just the text and its zero, so the next read starts at the
    // second field.
    EXPECT_EQ(FtkTell(), 11u);
}

// The bound counts characters without the terminator: with 10, the first text just fits and the
// second, one longer, is refused.
TEST_F(FtkPrimitives, AllocatedTextsKeepTheirBound) {
    Write([] {
        FtkWriteString("0123456789");
        FtkWriteString("0123456789A");
    });
    OpenForReading();
    char* text = nullptr;
    EXPECT_TRUE(FtkReadStringAlloc(&text, 10));
    EXPECT_STREQ(text, "0123456789");
    FtkFree(text);
    // Without this the null check below could see the address that was just freed.
    text = nullptr;
    EXPECT_FALSE(FtkReadStringAlloc(&text, 10));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(FtkErrorList[0].code, ERR_READING_FILE);
}

// The file holds a single word, so a is read as 9 and the next field meets the end of the file.
// The test does not set up the face itself: b = 1 and c = 2 are presets, and a failed read must
// leave them standing.
TEST_F(FtkPrimitives, ShortReadsKeepThePresets) {
    Write([] { FtkWriteWord(9); });
    OpenForReading();
    FtkFace face;
    EXPECT_FALSE(FtkReadFace(&face));
    EXPECT_EQ(face.a, 9);
    EXPECT_EQ(face.b, 1);
    EXPECT_EQ(face.c, 2);
    EXPECT_EQ(face.flags, 0);
    EXPECT_EQ(FtkErrorList[0].code, ERR_READING_FILE);
}

// Each set bit of the flags stands for one float in the file, in the order of the members. 0x05
// has bits 0 and 2 set, so tension and bias are written and continuity, bit 1, is left out.
TEST_F(FtkPrimitives, KeyHeadersHoldOnlyTheirFlaggedFloats) {
    FtkKeyHeader some{};
    some.frame = 7;
    some.flags = 0x05;
    some.tension = 0.5f;
    some.continuity = 9.0f;  // not flagged: not written
    some.bias = -1.0f;
    FtkKeyHeader all{3, 0x1F, 1, 2, 3, 4, 5};
    Write([&] {
        FtkWriteKeyHeader(&some);
        FtkWriteKeyHeader(&all);
    });
    // Frame and flags take 4 + 2 bytes. Two floats make that 14, and all five make it 26.
    EXPECT_EQ(ReadBytes(Path("p.bin")).size(), 14u + 26u);
    OpenForReading();
    FtkKeyHeader key;
    ASSERT_TRUE(FtkReadKeyHeader(&key));
    EXPECT_EQ(key.frame, 7u);
    EXPECT_FLOAT_EQ(key.tension, 0.5f);
    // A float that is not in the file reads back as 0, not as the 9 that the written record held.
    EXPECT_FLOAT_EQ(key.continuity, 0.0f);
    EXPECT_FLOAT_EQ(key.bias, -1.0f);
    ASSERT_TRUE(FtkReadKeyHeader(&key));
    EXPECT_FLOAT_EQ(key.easeFrom, 5.0f);
    EXPECT_EQ(FtkTell(), 40u);
}

// The chunk is written with size 0 because its length is not yet known, and the size is patched in
// at the end. It counts the header too: 6 + 2 + 4 + 4 = 16.
TEST_F(FtkPrimitives, ValuesAreLittleEndianAndPatchedSizesLand) {
    Write([] {
        FtkWriteChunkHeader(0x4D4D, 0);
        FtkWriteShort(-2);
        FtkWriteDword(0x01020304);
        FtkWriteFloat(1.0f);
        FtkPatchChunkSize(0, FtkTell());
    });
    EXPECT_EQ(ReadBytes(Path("p.bin")),
              U16(0x4D4D) + U32(16) + U16(0xFFFE) + U32(0x01020304) + F32(1.0f));
    OpenForReading();
    FtkChunk chunk{};
    std::uint32_t size = 0;
    ASSERT_TRUE(FtkReadChunkHeader(&chunk, &size));
    EXPECT_EQ(chunk.tag, 0x4D4D);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(FtkReadShort(), -2);
    EXPECT_EQ(FtkReadDword(), 0x01020304u);
    EXPECT_FLOAT_EQ(FtkReadFloat(), 1.0f);
    // All 16 bytes have been read, so this one lies past the end: the result is 0, and only the
    // error list shows that it was not data.
    EXPECT_EQ(FtkReadByte(), 0);
    EXPECT_EQ(FtkErrorList[0].code, ERR_READING_FILE);
}

}  // namespace
}  // namespace ftk_test
