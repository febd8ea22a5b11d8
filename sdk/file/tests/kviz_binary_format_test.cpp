// The byte layout of binary VIZ files, checked against bytes built here from the format's tables,
// and damaged files: every one must give an error or a readable tree, never a crash or a hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/support/kmemory.h"
#include "file/kviz.h"
#include "scratch_folder.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes WriteToMemory(void (*write)(KViz&)) {
    KViz viz;
    void* block = KMemoryMalloc(64);
    EXPECT_TRUE(viz.CreateOnBuffer(block, 64, true, false, nullptr));
    write(viz);
    void* out = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&out, &size);
    EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    Bytes bytes(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + size);
    KMemoryFree(out);
    return bytes;
}

void WriteSmall(KViz& viz) {
    viz.FieldWriteBegin("A");
    viz.FieldWriteInt(1);
    viz.FieldWriteEnd();
    viz.FieldWriteBegin("B");
    viz.FieldWriteBlockBegin();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

TEST(KVizBinaryFormat, SmallFileMatchesTheTables) {
    const Bytes file = WriteToMemory(WriteSmall);
    // Header: the magic text, 0x00, 0x1A, byte order 0 and the version.
    Bytes header(reinterpret_cast<const unsigned char*>("Zudirod VIZ Binary  "),
                 reinterpret_cast<const unsigned char*>("Zudirod VIZ Binary  ") + 20);
    header.push_back(0x00);
    header.push_back(0x1a);
    header.push_back(0x00);
    Put32(header, 6100);
    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 27), header);

    // The record of A begins 12 bytes before its name length.
    const unsigned char nameAndValue[] = {1, 'A', 'I', 1, 0, 0, 0};
    const auto found =
        std::search(file.begin(), file.end(), std::begin(nameAndValue), std::end(nameAndValue));
    ASSERT_NE(found, file.end());
    const std::uint32_t a = static_cast<std::uint32_t>(found - file.begin()) - 12;

    Bytes expected;
    const std::uint32_t b = a + 13 + 1 + 5;
    Put32(expected, b);  // A: end offset, one value, five bytes of values
    Put32(expected, 1);
    Put32(expected, 5);
    expected.insert(expected.end(), {1, 'A', 'I', 1, 0, 0, 0});
    const std::uint32_t afterB = b + 13 + 1 + 13;
    Put32(expected, afterB);  // B: no values, its sub-block is just a null record
    Put32(expected, 0);
    Put32(expected, 0);
    expected.insert(expected.end(), {1, 'B'});
    expected.insert(expected.end(), 13, 0);  // null record of B's block
    expected.insert(expected.end(), 13, 0);  // null record of the top level
    const std::size_t identity = a + expected.size();
    ASSERT_GE(file.size(), identity + 16);
    expected.insert(expected.end(), file.begin() + identity, file.begin() + identity + 16);
    const std::size_t c = identity + 16;
    expected.insert(expected.end(), 16 - c % 16, 0);  // padding, 16 bytes when already aligned
    Put32(expected, 0);                               // distance: 0 for the main section
    Put32(expected, 6100);
    expected.insert(expected.end(), 120, 0);
    ASSERT_EQ(file.size(), a + expected.size() + 16);
    expected.insert(expected.end(), file.end() - 16, file.end());  // the footer constant
    EXPECT_EQ(Bytes(file.begin() + a, file.end()), expected);
}

// Reads everything reachable: every field, instance, value and sub-block.
void WalkAll(KViz& viz, int depth = 0) {
    for (int f = 0; f < viz.FieldReadGetCount(); ++f) {
        for (int n = 0; viz.FieldReadBeginAt(f, n); ++n) {
            for (int v = 0; v < viz.FieldReadGetValueCount(); ++v) {
                int length = 0;
                switch (viz.FieldReadGetValueType()) {
                    case 'S':
                        viz.FieldReadString();
                        break;
                    case 'R':
                        viz.FieldReadRaw(length);
                        break;
                    default:
                        viz.FieldReadDouble();
                        break;
                }
            }
            if (depth < 300 && viz.FieldReadBlockBegin()) {
                WalkAll(viz, depth + 1);
                viz.FieldReadBlockEnd();
            } else if (viz.GetLastErrorCode() >= 0) {
                return;  // a corrupt sub-block stays current: nothing more to walk
            }
        }
    }
}

void WriteRich(KViz& viz) {
    viz.FieldWriteBegin("Values");
    viz.FieldWriteChar('c');
    viz.FieldWriteInt64(5);
    viz.FieldWriteString("Model::Cube");
    viz.FieldWriteRaw("raw", 3);
    viz.FieldWriteEnd();
    for (int i = 0; i < 2; ++i) {
        viz.FieldWriteBegin("Node");
        viz.FieldWriteDouble(i);
        viz.FieldWriteBlockBegin();
        viz.FieldWriteBegin("Child");
        viz.FieldWriteFloat(2.5f);
        viz.FieldWriteEnd();
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
}

class KVizDamagedFile : public ::testing::Test {
protected:
    void SetUp() override { mFile = WriteToMemory(WriteRich); }

    // Opens the bytes and reads all it can; the container decides, it must only survive.
    void OpenAndWalk(const Bytes& bytes) {
        mFolder.Write("damaged.viz", std::string(bytes.begin(), bytes.end()));
        KViz viz;
        if (viz.OpenFileDirect(mFolder.Path("damaged.viz").c_str(), false, true, nullptr)) {
            WalkAll(viz);
        }
    }
    bool OpensAndParses(const Bytes& bytes) {
        mFolder.Write("damaged.viz", std::string(bytes.begin(), bytes.end()));
        KViz viz;
        return viz.OpenFile(mFolder.Path("damaged.viz").c_str(), false, true, nullptr);
    }
    std::size_t RecordOf(const char* name) const {
        const std::size_t length = std::strlen(name);
        for (std::size_t i = 0; i + 13 + length <= mFile.size(); ++i) {
            if (mFile[i + 12] == length && std::memcmp(&mFile[i + 13], name, length) == 0) {
                return i;
            }
        }
        ADD_FAILURE() << name;
        return 0;
    }

    ScratchFolder mFolder;
    Bytes mFile;
};

TEST_F(KVizDamagedFile, EveryPrefixIsSurvived) {
    for (std::size_t n = 0; n < mFile.size(); ++n) {
        SCOPED_TRACE(n);
        OpenAndWalk(Bytes(mFile.begin(), mFile.begin() + n));
    }
}

TEST_F(KVizDamagedFile, EveryFlippedByteIsSurvived) {
    for (std::size_t i = 0; i < mFile.size(); ++i) {
        SCOPED_TRACE(i);
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            Bytes damaged = mFile;
            damaged[i] ^= mask;
            OpenAndWalk(damaged);
        }
    }
}

TEST_F(KVizDamagedFile, BadOffsetsAndCountsAreCorruption) {
    ASSERT_TRUE(OpensAndParses(mFile));
    const std::size_t values = RecordOf("Values");
    const std::size_t node = RecordOf("Node");
    const struct {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"end offset pointing back", node, static_cast<std::uint32_t>(values)},
        {"end offset on itself", node, static_cast<std::uint32_t>(node)},
        {"end offset beyond the file", node, 0x7ffffff0u},
        {"huge value count", values + 4, 0xffffffffu},
        {"count above half the length", values + 4, 100},
        {"value list longer than the record", values + 8, 0x10000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = mFile;
        for (int i = 0; i < 4; ++i)
            damaged[c.at + i] = static_cast<unsigned char>(c.value >> (8 * i));
        EXPECT_FALSE(OpensAndParses(damaged));
    }
}

TEST_F(KVizDamagedFile, HugeTextLengthIsCorruption) {
    // The length of the text value inside Values: after 'C' c, 'L' 5 and the 'S' type byte.
    const std::size_t list = RecordOf("Values") + 13 + 6;
    ASSERT_EQ(mFile[list + 2 + 9], 'S');
    Bytes damaged = mFile;
    for (int i = 0; i < 4; ++i) damaged[list + 12 + i] = 0xff;
    EXPECT_FALSE(OpensAndParses(damaged));
}

TEST_F(KVizDamagedFile, SubBlockReachingPastItsRecordIsCorruption) {
    const std::size_t node = RecordOf("Node");
    const std::size_t child = RecordOf("Child");
    std::uint32_t nodeEnd = 0;
    std::memcpy(&nodeEnd, &mFile[node], 4);
    Bytes damaged = mFile;
    const std::uint32_t beyond = nodeEnd + 13;
    std::memcpy(&damaged[child], &beyond, 4);
    mFolder.Write("damaged.viz", std::string(damaged.begin(), damaged.end()));
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(mFolder.Path("damaged.viz").c_str(), false, true, nullptr));
    ASSERT_TRUE(viz.FieldReadBegin("Node"));
    EXPECT_FALSE(viz.FieldReadBlockBegin());
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted);
}

TEST(KVizBinaryFormat, Version5FilesCarry3000InTheirHeader) {
    KViz viz;
    KVizHeaderInfo info;
    info.mFileVersion = 5800;
    void* block = KMemoryMalloc(64);
    ASSERT_TRUE(viz.CreateOnBuffer(block, 64, true, false, &info));
    viz.FieldWriteBegin("T");
    viz.FieldWriteTime(KTime(46186158000LL));
    viz.FieldWriteEnd();
    void* out = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&out, &size);
    const Bytes file(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + size);
    KMemoryFree(out);
    Bytes version;
    Put32(version, 3000);
    EXPECT_EQ(Bytes(file.begin() + 23, file.begin() + 27), version);
    ScratchFolder folder;
    folder.Write("v5.viz", std::string(file.begin(), file.end()));
    ASSERT_TRUE(viz.OpenFile(folder.Path("v5.viz").c_str(), false, true, nullptr));
    EXPECT_EQ(viz.GetVersion(), 5800u);
    ASSERT_TRUE(viz.FieldReadBegin("T"));
    EXPECT_EQ(viz.FieldReadGetValueType(), 'L');
    EXPECT_EQ(viz.FieldReadTime().Get(), 46186158000LL);
}

// One record with an int, a double and a text, in either byte order, without header extension
// or footer (as older files are).
Bytes HandMadeFile(bool bigEndian) {
    auto put32 = [bigEndian](Bytes& bytes, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<unsigned char>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
        }
    };
    Bytes file(reinterpret_cast<const unsigned char*>("Zudirod VIZ Binary  "),
               reinterpret_cast<const unsigned char*>("Zudirod VIZ Binary  ") + 20);
    file.insert(file.end(), {0x00, 0x1a, static_cast<unsigned char>(bigEndian ? 1 : 0)});
    put32(file, 6100);
    put32(file, 27 + 14 + 23);
    put32(file, 3);
    put32(file, 23);
    file.insert(file.end(), {1, 'A', 'I'});
    put32(file, 0x01020304);
    file.push_back('D');
    double value = 1.5;
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    put32(file, static_cast<std::uint32_t>(bigEndian ? bits >> 32 : bits));
    put32(file, static_cast<std::uint32_t>(bigEndian ? bits : bits >> 32));
    file.push_back('S');
    put32(file, 4);
    file.insert(file.end(), {'C', 'u', 'b', 'e'});
    file.insert(file.end(), 13, 0);
    return file;
}

TEST(KVizBinaryFormat, BigEndianFileReadsLikeItsLittleEndianTwin) {
    ScratchFolder folder;
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const Bytes file = HandMadeFile(bigEndian);
        folder.Write("order.viz", std::string(file.begin(), file.end()));
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(folder.Path("order.viz").c_str(), false, true, nullptr))
            << viz.GetLastErrorString();
        EXPECT_EQ(viz.GetVersion(), 6100u);
        ASSERT_TRUE(viz.FieldReadBegin("A"));
        EXPECT_EQ(viz.FieldReadInt(), 0x01020304);
        EXPECT_EQ(viz.FieldReadDouble(), 1.5);
        EXPECT_STREQ(viz.FieldReadString(), "Cube");
    }
}

TEST(KVizBinaryFormat, OlderFileIsCompletedOnlyWhenOpenedForWriting) {
    ScratchFolder folder;
    const Bytes file = HandMadeFile(false);
    const std::string original(file.begin(), file.end());
    folder.Write("old.viz", original);
    const std::string path = folder.Path("old.viz");
    {
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
        viz.EndSection();
        viz.CloseFile();
    }
    EXPECT_EQ(folder.Read("old.viz"), original);
    {
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr, true));
        viz.EndSection();
        viz.CloseFile();
        EXPECT_LT(viz.GetLastErrorCode(), 0) << viz.GetLastErrorString();
    }
    const std::string completed = folder.Read("old.viz");
    EXPECT_EQ(completed.compare(0, original.size() - 13, original, 0, original.size() - 13), 0);
    KViz viz;
    ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
    EXPECT_EQ(viz.FieldReadGetCountOf("FileId"), 1);
    EXPECT_EQ(viz.FieldReadGetCountOf("CreationTime"), 1);
    ASSERT_TRUE(viz.FieldReadBegin("A"));
    EXPECT_EQ(viz.FieldReadInt(), 0x01020304);
    EXPECT_EQ(viz.GetExtraSectionCount(), 0);
    EXPECT_EQ(completed.size() % 16, 0u);
}

// Blocks nested far deeper than any writer makes them, built by hand: each record's sub-block
// holds the next one.
TEST(KVizBinaryFormat, DeepNestingStopsAtTheLimit) {
    const int depth = 1000;
    Bytes file(reinterpret_cast<const unsigned char*>("Zudirod VIZ Binary  "),
               reinterpret_cast<const unsigned char*>("Zudirod VIZ Binary  ") + 20);
    file.insert(file.end(), {0x00, 0x1a, 0x00});
    Put32(file, 6100);
    const std::uint32_t start = static_cast<std::uint32_t>(file.size());
    // Record i starts at start + 14 i and ends after the null record of its own block; the last
    // null record closes the top level.
    const std::uint32_t end = start + 14 * depth + 13 * (depth + 1);
    for (int i = 0; i < depth; ++i) {
        Put32(file, end - 13 * (i + 1));
        Put32(file, 0);
        Put32(file, 0);
        file.insert(file.end(), {1, 'N'});
    }
    file.insert(file.end(), 13 * (depth + 1), 0);
    ScratchFolder folder;
    folder.Write("deep.viz", std::string(file.begin(), file.end()));
    KViz viz;
    ASSERT_TRUE(viz.OpenFileDirect(folder.Path("deep.viz").c_str(), false, true, nullptr))
        << viz.GetLastErrorString();
    int entered = 0;
    while (viz.FieldReadBegin("N") && viz.FieldReadBlockBegin()) ++entered;
    EXPECT_EQ(entered, KVizFieldList::kMaxDepth);
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eFileCorrupted);
}

TEST(KVizBinaryFormat, WriterRefusesNestingBeyondItsRecordSlots) {
    KViz viz;
    void* block = KMemoryMalloc(64);
    ASSERT_TRUE(viz.CreateOnBuffer(block, 64, true, false, nullptr));
    int opened = 0;
    for (; opened < 300 && viz.GetLastErrorCode() < 0; ++opened) {
        viz.FieldWriteBegin("N");
        viz.FieldWriteBlockBegin();
    }
    EXPECT_EQ(viz.GetLastErrorCode(), KViz::eInvalidData);
    EXPECT_EQ(opened, KViz::kRecordSlots);
    void* out = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&out, &size);
    KMemoryFree(out);
}

// A large file changed by someone else while it is read: cut short or written over in place. The
// read goes on from the bytes it took when the file was opened (the system stopped the process,
// or lengths checked once were read again changed, while large files were read in place).
TEST(KVizBinaryFormat, AFileChangedWhileItIsReadNeverStopsTheRead) {
    const std::uint32_t kDataSize = 40u << 20;
    const Bytes data = [&] {
        Bytes bytes(kDataSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
        return bytes;
    }();
    struct Change {
        const char* name;
        void (*apply)(const std::string& path);
    };
    const Change changes[] = {
        {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 4096), 0); }},
        {"written over", [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out)
                 << std::string(64u << 20, '\xff');
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ScratchFolder folder;
        const std::string path = folder.Path("large.viz");
        {
            KViz viz;
            ASSERT_TRUE(viz.CreateFile(path.c_str(), true, false, nullptr));
            viz.FieldWriteBegin("Head");
            viz.FieldWriteInt(1);
            viz.FieldWriteEnd();
            viz.FieldWriteBegin("Node");
            viz.FieldWriteBlockBegin();
            viz.FieldWriteBegin("Data");
            viz.FieldWriteRaw(data.data(), kDataSize);
            viz.FieldWriteEnd();
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
            ASSERT_TRUE(viz.CloseFile());
        }
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(path.c_str(), false, true, nullptr));
        change.apply(path);
        ASSERT_TRUE(viz.FieldReadBegin("Node"));
        if (!viz.FieldReadBlockBegin()) continue;  // an error is a sound answer too
        if (viz.FieldReadBegin("Data")) {
            int length = 0;
            const auto* bytes = static_cast<const unsigned char*>(viz.FieldReadRaw(length));
            if (bytes) {
                ASSERT_EQ(static_cast<std::uint32_t>(length), kDataSize);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes));
            }
            viz.FieldReadEnd();
        }
        viz.FieldReadBlockEnd();
        viz.FieldReadEnd();
    }
}

}  // namespace

namespace block_records {

// A file whose one top-level record holds a block of records named by the letters of names,
// record i holding the int kMark + i; with damaged >= 0, record damaged's value has a type byte
// no reader knows.
constexpr std::int32_t kMark = 0x5a5a0000;

// The bytes of a file written into memory, once it is closed.
Bytes ClosedBytes(KViz& viz) {
    void* out = nullptr;
    std::uint32_t size = 0;
    viz.CloseFile(&out, &size);
    Bytes file(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + size);
    KMemoryFree(out);
    return file;
}

// The closed bytes of a file whose top level holds count records Block, each a block whose
// records writeRecords(viz, b) writes.
template <class WriteRecords>
Bytes BlocksWritten(std::size_t count, const WriteRecords& writeRecords) {
    KViz viz;
    void* memory = KMemoryMalloc(64);
    EXPECT_TRUE(viz.CreateOnBuffer(memory, 64, true, false, nullptr));
    for (std::size_t b = 0; b < count; ++b) {
        viz.FieldWriteBegin("Block");
        viz.FieldWriteBlockBegin();
        writeRecords(viz, b);
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
    return ClosedBytes(viz);
}

Bytes BlockFile(const std::string& names, int damaged) {
    Bytes file = BlocksWritten(1, [&](KViz& viz, std::size_t) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            viz.FieldWriteBegin(std::string(1, names[i]).c_str());
            viz.FieldWriteInt(kMark + static_cast<std::int32_t>(i));
            viz.FieldWriteEnd();
        }
    });
    if (damaged >= 0) {
        Bytes value{'I'};
        Put32(value, static_cast<std::uint32_t>(kMark + damaged));
        const auto at = std::search(file.begin(), file.end(), value.begin(), value.end());
        EXPECT_NE(at, file.end());
        if (at != file.end()) *at = 'Q';
    }
    return file;
}

// The records of a block are made into fields whether each name's records follow one another
// or come back after others (letter case ignored), and a block damaged at a record keeps the
// instances of the records up to it: each field has its records' instances, in file order.
TEST(KVizBinaryFormat, BlockRecordsBecomeTheirFieldsInstances) {
    const struct {
        const char* names;
        int damaged;
    } cases[] = {
        {"A", -1},     {"AAAB", -1},  {"ABC", -1},   {"AaB", -1},
        {"ABA", -1},   {"ABCDA", -1}, {"ABBAC", -1}, {"AbBa", -1},
        {"AABBBC", 0}, {"AABBBC", 3}, {"AABBBC", 5}, {"ABAB", 1},
        {"ABAB", 3},   {"AABBA", 2},  {"AABBA", 4},  {"ABCDEFGHIJKLMNOPQRSTA", 19},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        const std::string names = c.names;
        SCOPED_TRACE(names + " damaged at " + std::to_string(c.damaged));
        const Bytes file = BlockFile(names, c.damaged);
        folder.Write("block.viz", std::string(file.begin(), file.end()));
        KViz viz;
        ASSERT_TRUE(viz.OpenFile(folder.Path("block.viz").c_str(), false, true, nullptr));
        ASSERT_TRUE(viz.FieldReadBegin("Block"));
        // A damaged block stays current with what was parsed up to the damage.
        ASSERT_EQ(viz.FieldReadBlockBegin(), c.damaged < 0);
        const std::size_t parsed = c.damaged < 0 ? names.size() : c.damaged + 1u;
        std::string seen;
        for (std::size_t i = 0; i < parsed; ++i) {
            const char lower =
                static_cast<char>(std::tolower(static_cast<unsigned char>(names[i])));
            if (seen.find(lower) == std::string::npos) seen += lower;
        }
        EXPECT_EQ(viz.FieldReadGetCount(), static_cast<int>(seen.size()));
        for (char name : seen) {
            SCOPED_TRACE(name);
            std::vector<std::int32_t> expected;
            for (std::size_t i = 0; i < parsed; ++i) {
                if (std::tolower(static_cast<unsigned char>(names[i])) == name) {
                    expected.push_back(static_cast<int>(i) == c.damaged
                                           ? 0
                                           : kMark + static_cast<std::int32_t>(i));
                }
            }
            const std::string field(1, name);
            ASSERT_EQ(viz.FieldReadGetCountOf(field.c_str()), static_cast<int>(expected.size()));
            std::vector<std::int32_t> got;
            for (std::size_t n = 0; n < expected.size(); ++n) {
                ASSERT_TRUE(viz.FieldReadBeginInstance(field.c_str(), static_cast<int>(n)));
                got.push_back(viz.FieldReadInt());
                viz.FieldReadEnd();
            }
            EXPECT_EQ(got, expected);
        }
    }
}

// How a block of BlocksFile is damaged: not at all, a value's type byte no reader knows, or a
// record whose end offset cuts into its own values.
enum class Damage { kNone, kValue, kEnd };

struct DamagedAt {
    Damage damage = Damage::kNone;
    int record = 0;
};

// A file whose top level holds one record Block per entry of blocks, each holding a block of
// records named by the letters of the entry, record i of block b holding the int
// kMark + 100 * (first + b) + i; the last block is damaged as asked.
Bytes BlocksFile(const std::vector<std::string>& blocks, DamagedAt last, int first = 0) {
    Bytes file = BlocksWritten(blocks.size(), [&](KViz& viz, std::size_t b) {
        for (std::size_t i = 0; i < blocks[b].size(); ++i) {
            viz.FieldWriteBegin(std::string(1, blocks[b][i]).c_str());
            viz.FieldWriteInt(kMark + static_cast<std::int32_t>(100 * (first + b) + i));
            viz.FieldWriteEnd();
        }
    });
    if (last.damage != Damage::kNone) {
        Bytes value{'I'};
        const std::size_t block = first + blocks.size() - 1;
        Put32(value, static_cast<std::uint32_t>(kMark + 100 * block + last.record));
        const auto at = std::search(file.begin(), file.end(), value.begin(), value.end());
        EXPECT_NE(at, file.end());
        if (at == file.end()) return file;
        if (last.damage == Damage::kValue) {
            *at = 'Q';
        } else {
            // The record starts 14 bytes before its value: its end, count, length and one-letter
            // name come first. An end one byte past its start leaves no room for the rest.
            const auto start = static_cast<std::uint32_t>(at - file.begin()) - 14;
            Bytes end;
            Put32(end, start + 1);
            std::copy(end.begin(), end.end(), at - 14);
        }
    }
    return file;
}

// What a reader can ask of block `instance`: whether it opened, and each field's name with what
// instanceText tells of each of its instances.
std::string InstanceAnswers(KViz& viz, int instance, std::string (*instanceText)(KViz&)) {
    std::string answers;
    if (!viz.FieldReadBeginInstance("Block", instance)) return "no block";
    answers += viz.FieldReadBlockBegin() ? "whole:" : "damaged:";
    for (int f = 0; f < viz.FieldReadGetCount(); ++f) {
        const std::string name = viz.FieldReadGetName(f);
        answers += " " + name + "=";
        for (int n = 0; n < viz.FieldReadGetCountOf(name.c_str()); ++n) {
            if (!viz.FieldReadBeginInstance(name.c_str(), n)) {
                answers += "missing,";
                continue;
            }
            answers += instanceText(viz);
            viz.FieldReadEnd();
        }
    }
    viz.FieldReadBlockEnd();
    viz.FieldReadEnd();
    return answers;
}

// Everything a reader can ask of block `instance` of a BlocksFile: whether it opened, and each
// field's name with the values of its instances.
std::string BlockAnswers(KViz& viz, int instance) {
    return InstanceAnswers(viz, instance, [](KViz& field) {
        return std::to_string(field.FieldReadInt() - kMark) + ",";
    });
}

// The answers of each of the first `blocks` blocks of the file, read in order from one open file
// (as a reader meets them, after the blocks before).
std::vector<std::string> AllAnswers(ScratchFolder& folder, const Bytes& file, int blocks,
                                    std::string (*answersOf)(KViz&, int)) {
    folder.Write("blocks.viz", std::string(file.begin(), file.end()));
    KViz viz;
    EXPECT_TRUE(viz.OpenFile(folder.Path("blocks.viz").c_str(), false, true, nullptr));
    std::vector<std::string> answers;
    for (int b = 0; b < blocks; ++b) answers.push_back(answersOf(viz, b));
    return answers;
}

std::vector<std::string> AllBlockAnswers(ScratchFolder& folder, const Bytes& file, int blocks) {
    return AllAnswers(folder, file, blocks, BlockAnswers);
}

// Blocks named like the ones read before them up to some record (the same first names, then
// other names, more or fewer records, another letter case, another order, damage) read as they
// do in a file of their own: what is known of earlier blocks never stands in for a block's
// own records.
TEST(KVizBinaryFormat, BlocksReadAloneOrAfterBlocksNamedAlike) {
    const std::string many = "ABCDEFGHIJKLMNOPQRST";
    const struct {
        std::vector<std::string> blocks;
        DamagedAt last;
    } cases[] = {
        {{"ABC", "ABC", "ABD"}, {}},
        {{"ABC", "ABC", "ABCC"}, {}},
        {{"ABCC", "ABCC", "ABC"}, {}},
        {{"ABC", "ABC", "AB"}, {}},
        {{"ABC", "ABC", "A"}, {}},
        {{"ABC", "ABC", "ABc"}, {}},
        {{"AbC", "ABC", "ABC"}, {}},
        {{"ABAB", "ABAB", "ABBA"}, {}},
        {{"AbBa", "AbBa", "AbBa"}, {}},
        {{"AABB", "AABB", "ABAB"}, {}},
        {{many, many, many + "A"}, {}},
        {{many + "A", many + "A", many + "B"}, {}},
        {{many + "A", many + "A", many + "A"}, {}},
        {{"ABC", "ABC", "ABC"}, {Damage::kValue, 1}},
        {{"ABC", "ABC", "ABC"}, {Damage::kEnd, 0}},
        {{"ABC", "ABC", "ABC"}, {Damage::kEnd, 1}},
        {{"ABC", "ABC", "ABC"}, {Damage::kEnd, 2}},
        {{"ABAB", "ABAB", "ABAB"}, {Damage::kEnd, 3}},
        {{"ABAB", "ABAB", "ABAB"}, {Damage::kValue, 2}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& block : c.blocks) trace += block + " ";
        SCOPED_TRACE(trace + "damage " + std::to_string(static_cast<int>(c.last.damage)) + " at " +
                     std::to_string(c.last.record));
        const int count = static_cast<int>(c.blocks.size());
        const std::vector<std::string> together =
            AllBlockAnswers(folder, BlocksFile(c.blocks, c.last), count);
        ASSERT_EQ(together.size(), c.blocks.size());
        for (int b = 0; b < count; ++b) {
            SCOPED_TRACE(b);
            // The same block in a file of its own, its values numbered as in the file of all.
            const DamagedAt damage = b + 1 == count ? c.last : DamagedAt{};
            const std::vector<std::string> alone =
                AllBlockAnswers(folder, BlocksFile({c.blocks[b]}, damage, b), 1);
            EXPECT_EQ(together[b], alone[0]);
            EXPECT_EQ(together[b].rfind("whole:", 0) == 0, damage.damage == Damage::kNone)
                << together[b];
        }
    }
}

}  // namespace block_records

namespace list_layouts {

// A file whose top level holds one record Block per entry of blocks, each holding a block of
// records all named P, one an entry of the block: each letter of an entry is a value of that
// type (S a text of the length of the digit after it), and each value tells its block (counted
// from first), record and place. Every record starts with a text. With damagedText >= 0, the
// length of the first text of that record of the last block is made to reach past its list;
// with damagedType >= 0, that text's type byte becomes one no reader knows.
using Records = std::vector<std::string>;

std::string Text(std::size_t block, std::size_t record, std::size_t length) {
    return std::string(length, static_cast<char>('a' + (block * 7 + record) % 26));
}

// Writes the values a record's spec spells (see ListsFile) for record `record` of block `block`.
void WriteValues(KViz& viz, const std::string& spec, std::size_t block, std::size_t record) {
    const std::int32_t mark = static_cast<std::int32_t>(1000 * block + 10 * record);
    for (std::size_t i = 0; i < spec.size(); ++i) {
        switch (spec[i]) {
            case 'S':
                viz.FieldWriteString(Text(block, record, spec[i + 1] - '0').c_str());
                ++i;
                break;
            case 'I':
                viz.FieldWriteInt(mark + static_cast<std::int32_t>(i));
                break;
            case 'F':
                viz.FieldWriteFloat(static_cast<float>(mark + i));
                break;
            case 'D':
                viz.FieldWriteDouble(mark + i + 0.5);
                break;
            case 'L':
                viz.FieldWriteInt64(mark + static_cast<std::int64_t>(i));
                break;
            case 'C':
                viz.FieldWriteChar(static_cast<char>('A' + record % 26));
                break;
        }
    }
}

Bytes ListsFile(const std::vector<Records>& blocks, int damagedText, int damagedType,
                std::size_t first = 0) {
    Bytes file = block_records::BlocksWritten(blocks.size(), [&](KViz& viz, std::size_t b) {
        for (std::size_t r = 0; r < blocks[b].size(); ++r) {
            viz.FieldWriteBegin("P");
            WriteValues(viz, blocks[b][r], first + b, r);
            viz.FieldWriteEnd();
        }
    });
    const std::size_t last = blocks.size() - 1;
    for (const int record : {damagedText, damagedType}) {
        if (record < 0) continue;
        const std::size_t length = blocks[last][record][1] - '0';
        Bytes text{'S'};
        Put32(text, static_cast<std::uint32_t>(length));
        const std::string letters = Text(first + last, record, length);
        text.insert(text.end(), letters.begin(), letters.end());
        const auto at = std::search(file.begin(), file.end(), text.begin(), text.end());
        EXPECT_NE(at, file.end());
        if (at == file.end()) return file;
        if (record == damagedType) {
            *at = 'Q';
        } else {
            std::fill(at + 1, at + 5, 0xff);
        }
    }
    return file;
}

// Everything a reader can ask of block `instance`: whether it opened, and each P instance's
// values with their types.
std::string ListAnswers(KViz& viz, int instance) {
    std::string answers;
    if (!viz.FieldReadBeginInstance("Block", instance)) return "no block";
    answers += viz.FieldReadBlockBegin() ? "whole:" : "damaged:";
    for (int n = 0; n < viz.FieldReadGetCountOf("P"); ++n) {
        answers += " [";
        if (!viz.FieldReadBeginInstance("P", n)) {
            answers += "missing]";
            continue;
        }
        for (int v = viz.FieldReadGetValueCount(); v > 0; --v) {
            const char type = viz.FieldReadGetValueType();
            answers += type;
            switch (type) {
                case 'S':
                    answers += viz.FieldReadString();
                    break;
                case 'C':
                    answers += viz.FieldReadChar();
                    break;
                case 'I':
                    answers += std::to_string(viz.FieldReadInt());
                    break;
                case 'L':
                    answers += std::to_string(viz.FieldReadInt64());
                    break;
                default:
                    answers += std::to_string(viz.FieldReadDouble());
                    break;
            }
            answers += ",";
        }
        answers += "]";
        viz.FieldReadEnd();
    }
    viz.FieldReadBlockEnd();
    viz.FieldReadEnd();
    return answers;
}

std::vector<std::string> AllListAnswers(ScratchFolder& folder, const Bytes& file, int blocks) {
    return block_records::AllAnswers(folder, file, blocks, ListAnswers);
}

// Blocks whose records are named alike but whose lists are laid out otherwise than those of the
// blocks read before them (another text length, another type of the same size, one value more
// or fewer, damage) read as they do in a file of their own: the layout of an earlier block's
// list never stands in for a list's own values.
TEST(KVizBinaryFormat, ListsReadAloneOrAfterListsLaidOutAlike) {
    const Records properties = {"S3S4I", "S2DI", "S5S1DDD", "S1C"};
    const struct {
        std::vector<Records> blocks;
        int damagedText;
        int damagedType;
    } cases[] = {
        {{properties, properties, properties}, -1, -1},
        {{properties, properties, {"S3S5I", "S2DI", "S5S1DDD", "S1C"}}, -1, -1},
        {{properties, properties, {"S4S3I", "S2ID", "S5S1DDD", "S1C"}}, -1, -1},
        {{properties, properties, {"S3S4F", "S2LI", "S5S1DDI", "S1I"}}, -1, -1},
        {{properties, properties, {"S3S4II", "S2D", "S5S1DD", "S1CC"}}, -1, -1},
        {{properties, properties, {"S3S4I", "S2DI", "S5S1DDD", "S1C", "S1C"}}, -1, -1},
        {{properties, properties, {"S3S4I", "S2DI", "S5S1DDD"}}, -1, -1},
        {{properties, properties, {"S3S4I", "S2DI", "S2DI", "S1C"}}, -1, -1},
        {{properties, {"S3S4I", "S4DI", "S5S1DDD", "S1C"}, properties}, -1, -1},
        {{properties, properties, properties}, 0, -1},
        {{properties, properties, properties}, 2, -1},
        {{properties, properties, properties}, -1, 1},
        {{properties, properties, properties}, -1, 3},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        std::string trace;
        for (const Records& block : c.blocks) {
            for (const std::string& record : block) trace += record + " ";
            trace += "| ";
        }
        SCOPED_TRACE(trace + "text damaged at " + std::to_string(c.damagedText) + ", type at " +
                     std::to_string(c.damagedType));
        const int count = static_cast<int>(c.blocks.size());
        const std::vector<std::string> together =
            AllListAnswers(folder, ListsFile(c.blocks, c.damagedText, c.damagedType), count);
        ASSERT_EQ(together.size(), c.blocks.size());
        for (int b = 0; b < count; ++b) {
            SCOPED_TRACE(b);
            const bool last = b + 1 == count;
            // The same block in a file of its own, its values told as in the file of all.
            const Bytes file =
                ListsFile({c.blocks[b]}, last ? c.damagedText : -1, last ? c.damagedType : -1, b);
            const std::vector<std::string> alone = AllListAnswers(folder, file, 1);
            EXPECT_EQ(together[b], alone[0]);
            const bool damaged = last && (c.damagedText >= 0 || c.damagedType >= 0);
            EXPECT_EQ(together[b].rfind("whole:", 0) == 0, !damaged) << together[b];
        }
    }
}

}  // namespace list_layouts

namespace record_patterns {

// A record of PatternsFile: its name, its values as ListsFile spells them (none when empty), and
// whether a sub-block follows them.
struct Record {
    std::string name;
    std::string spec;
    bool block;
};
using Records = std::vector<Record>;

// A file whose top level holds one record Block per entry of blocks, each holding a block of the
// entry's records; each value tells its block (counted from first), record and place, and a
// record's sub-block holds one record Inner telling the same.
Bytes PatternsFile(const std::vector<Records>& blocks, std::size_t first = 0) {
    return block_records::BlocksWritten(blocks.size(), [&](KViz& viz, std::size_t b) {
        for (std::size_t r = 0; r < blocks[b].size(); ++r) {
            const Record& record = blocks[b][r];
            const std::int32_t mark = static_cast<std::int32_t>(1000 * (first + b) + 10 * r);
            viz.FieldWriteBegin(record.name.c_str());
            list_layouts::WriteValues(viz, record.spec, first + b, r);
            if (record.block) {
                viz.FieldWriteBlockBegin();
                viz.FieldWriteBegin("Inner");
                viz.FieldWriteInt(mark);
                viz.FieldWriteEnd();
                viz.FieldWriteBlockEnd();
            }
            viz.FieldWriteEnd();
        }
    });
}

// Everything a reader can ask of block `instance`: whether it opened, and each field's name with
// each instance's values and types and what its sub-block holds.
std::string PatternAnswers(KViz& viz, int instance) {
    return block_records::InstanceAnswers(viz, instance, [](KViz& field) {
        std::string answers = "[";
        for (int v = field.FieldReadGetValueCount(); v > 0; --v) {
            const char type = field.FieldReadGetValueType();
            answers += type;
            answers += type == 'S' ? std::string(field.FieldReadString())
                                   : std::to_string(field.FieldReadDouble());
            answers += ",";
        }
        if (field.FieldReadIsBlock()) {
            answers += field.FieldReadBlockBegin() ? "{" : "{damaged ";
            answers += std::to_string(field.FieldReadNamedInt("Inner", -1)) + "}";
            field.FieldReadBlockEnd();
        }
        return answers + "]";
    });
}

// Reads the blocks from one file, and each from a file of its own (makeFile(blocks, index of the
// first)), its values told as in the file of all: the answers must be the same, and every block
// but the damaged one (-1: none) must read whole.
template <class MakeFile>
void ExpectBlocksReadAsAlone(ScratchFolder& folder, const std::vector<Records>& blocks,
                             MakeFile makeFile, int damaged) {
    const int count = static_cast<int>(blocks.size());
    const std::vector<std::string> together =
        block_records::AllAnswers(folder, makeFile(blocks, 0), count, PatternAnswers);
    ASSERT_EQ(together.size(), blocks.size());
    for (int b = 0; b < count; ++b) {
        SCOPED_TRACE(b);
        const std::vector<std::string> alone = block_records::AllAnswers(
            folder, makeFile({blocks[b]}, static_cast<std::size_t>(b)), 1, PatternAnswers);
        EXPECT_EQ(together[b], alone[0]);
        EXPECT_EQ(together[b].rfind("whole:", 0) == 0, b != damaged) << together[b];
    }
}

// Blocks whose records are named and laid out as those of the blocks read before them but for
// one thing (a name differing in its last letters only, a type of the same size, one value more,
// a sub-block where the earlier record had none or none where it had one) read as they do in a
// file of their own: what an earlier block's record looked like never stands in for a record's
// own header, name, values or sub-block.
TEST(KVizBinaryFormat, RecordsReadAloneOrAfterRecordsOfTheirPattern) {
    const std::string kLong = "PropertyValueAtRest";
    const Records base = {
        {"Version", "I", false},    {kLong, "S3S4I", false}, {kLong, "DDD", false},
        {kLong, "", true},          {kLong, "I", true},      {kLong, "S9DDD", false},
        {"LastRecordOfABlock", "L", false},
    };
    // The base with record `at` changed as change says.
    auto changed = [&base](std::size_t at, void (*change)(Record&)) {
        Records records = base;
        change(records[at]);
        return records;
    };
    const struct {
        const char* what;
        Records third;
    } cases[] = {
        {"the same", base},
        {"a name's last letter", changed(2, [](Record& r) { r.name.back() = 'u'; })},
        {"a name's tenth letter", changed(4, [](Record& r) { r.name[9] = 'v'; })},
        {"a last name's last letter", changed(6, [](Record& r) { r.name.back() = 'L'; })},
        {"a type of the same size", changed(2, [](Record& r) { r.spec = "DDL"; })},
        {"an int for a float", changed(4, [](Record& r) { r.spec = "F"; })},
        {"a value more", changed(2, [](Record& r) { r.spec = "DDDD"; })},
        {"values where none were", changed(3, [](Record& r) { r.spec = "I"; })},
        {"a sub-block where none was", changed(2, [](Record& r) { r.block = true; })},
        {"no sub-block where one was", changed(4, [](Record& r) { r.block = false; })},
        {"a text one longer", changed(5, [](Record& r) { r.spec = "S8DDD"; })},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectBlocksReadAsAlone(folder, {base, base, c.third, base}, PatternsFile, -1);
    }
}

// How FlatFile damages a block: not at all, the end of its third record moved one byte on or
// back, or a byte of its closing record set.
enum class Cut { kNone, kEndOneOn, kEndOneBack, kClosing };

std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

// PatternsFile of blocks whose first record is Version holding one int; the block numbered
// cutBlock (counted from first) is damaged as cut says.
Bytes FlatFile(const std::vector<Records>& blocks, std::size_t first, std::size_t cutBlock,
               Cut cut) {
    Bytes file = PatternsFile(blocks, first);
    if (cut == Cut::kNone || cutBlock < first || cutBlock - first >= blocks.size()) return file;
    // Version's int is the block's mark, its record starting before it at its end, count,
    // length, name length and name.
    Bytes value{'I'};
    Put32(value, static_cast<std::uint32_t>(1000 * cutBlock));
    const auto at = std::search(file.begin(), file.end(), value.begin(), value.end());
    EXPECT_NE(at, file.end());
    if (at == file.end()) return file;
    std::size_t record = static_cast<std::size_t>(at - file.begin()) - 13 - 7;
    // The records lead from one to the next up to the block's closing one, all zeros.
    if (cut == Cut::kClosing) {
        while (Get32(file, record) != 0) record = Get32(file, record);
        file[record + 5] = 1;
        return file;
    }
    record = Get32(file, Get32(file, record));
    const std::uint32_t end = Get32(file, record);
    Bytes moved;
    Put32(moved, cut == Cut::kEndOneOn ? end + 1 : end - 1);
    std::copy(moved.begin(), moved.end(), file.begin() + static_cast<std::ptrdiff_t>(record));
    return file;
}

// Blocks whose records hold no sub-block and are laid out as those of the blocks read before
// them but for one thing (a name's last letter, a type of the same size, a value more, two texts
// trading lengths, a sub-block, a record more or fewer, a record's end or the closing record
// damaged) read as they do in a file of their own: the places of an earlier block's records
// never stand in for a block's own.
TEST(KVizBinaryFormat, FlatBlocksReadAloneOrAfterBlocksLaidOutAlike) {
    const std::string kLong = "PropertyValueAtRest";
    const Records base = {
        {"Version", "I", false}, {kLong, "S3S4I", false}, {kLong, "DDD", false},
        {kLong, "", false},      {kLong, "S9DDD", false}, {"LastRecordOfABlock", "L", false},
    };
    auto changed = [&base](std::size_t at, void (*change)(Record&)) {
        Records records = base;
        change(records[at]);
        return records;
    };
    Records more = base;
    more.push_back({"Version", "I", false});
    Records fewer = base;
    fewer.pop_back();
    const struct {
        const char* what;
        Records third;
        Cut cut;
    } cases[] = {
        {"the same", base, Cut::kNone},
        {"a name's last letter", changed(2, [](Record& r) { r.name.back() = 'u'; }), Cut::kNone},
        {"a last name's first letter", changed(5, [](Record& r) { r.name[0] = 'M'; }), Cut::kNone},
        {"a type of the same size", changed(2, [](Record& r) { r.spec = "DLD"; }), Cut::kNone},
        {"a value more", changed(2, [](Record& r) { r.spec = "DDDD"; }), Cut::kNone},
        {"two texts trading lengths", changed(1, [](Record& r) { r.spec = "S4S3I"; }), Cut::kNone},
        {"a sub-block", changed(3, [](Record& r) { r.block = true; }), Cut::kNone},
        {"a record more", more, Cut::kNone},
        {"a record fewer", fewer, Cut::kNone},
        {"a third end one byte on", base, Cut::kEndOneOn},
        {"a third end one byte back", base, Cut::kEndOneBack},
        {"a closing record not all zeros", base, Cut::kClosing},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto flatFile = [&c](const std::vector<Records>& blocks, std::size_t first) {
            return FlatFile(blocks, first, 2, c.cut);
        };
        ExpectBlocksReadAsAlone(folder, {base, base, c.third, base}, flatFile,
                                c.cut == Cut::kNone ? -1 : 2);
    }
}

}  // namespace record_patterns

