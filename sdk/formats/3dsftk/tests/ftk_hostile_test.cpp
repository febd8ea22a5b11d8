// Files that do not hold together give errors, never a crash, a hang or an allocation sized by
// their claims.
#include <string>
#include <vector>

#include "formats/3dsftk/tests/ftk_sample_scene.h"
#include "formats/3dsftk/tests/ftk_test_support.h"
#include "formats/3dsftk/tests/ftk_walk.h"
#include "formats/3dsftk/ftk_error_internal.h"

namespace ftk_test {
namespace {

using namespace FtkTag;

// Helpers that write bytes to a numbered file and try to load or walk it. The shared counter gives
// each input its own path, so the rules for paths that are already open do not affect the results.
class FtkHostileFiles : public FtkTest {
protected:
    // Loads the bytes as a file; answers the first error code (0 when it loaded).
    int LoadError(const std::string& bytes) {
        const std::string path = Path("h" + std::to_string(mFiles++) + ".3ds");
        WriteBytes(path, bytes);
        // A flag left over from an earlier file would refuse this open and hide the real result.
        FtkClearErrors();
        FtkDatabase* database = Load(path);
        const int code = FtkErrorList[0].code;
        // A null database and a recorded error must come together: neither a silent failure nor a
        // database with errors is accepted.
        EXPECT_EQ(database == nullptr, code != 0);
        // Tests call this for hundreds of files, more than the file table has slots, so nothing
        // may stay open between calls.
        FtkCloseAllFiles();
        FtkClearErrors();
        return code;
    }
    bool Walk(const std::string& bytes) {
        const std::string path = Path("w" + std::to_string(mFiles++) + ".3ds");
        WriteBytes(path, bytes);
        return ftk_walk::WalkFile(path, Path("copy.3ds"));
    }
    int mFiles = 0;
};

TEST_F(FtkHostileFiles, ChunksThatDoNotFitTheirParentAreRefused) {
    // A well-formed chunk of 18 bytes, so a refusal comes from the chunk around it.
    const std::string good = Chunk(COLOR_F, F32(1) + F32(1) + F32(1));
    // A chunk's size includes its 6 header bytes, so 0, 3 and 5 are too small for any chunk, while
    // 40, 100 and 1000 reach past the bytes that are there. The trailing "abc" is too short to be
    // another header.
    const std::vector<std::string> files = {
        "",
        U16(M3DMAGIC),
        ChunkWithSize(M3DMAGIC, 5, "x"),
        ChunkWithSize(M3DMAGIC, 0, ""),
        ChunkWithSize(M3DMAGIC, 1000, Chunk(MDATA, "")),
        ChunkWithSize(POS_TRACK_TAG, 0xFFFFFFF0, U16(0) + U32(0) + U32(0) + U32(0x7FFFFFFF)),
        Chunk(M3DMAGIC, ChunkWithSize(MDATA, 3, "xyz")),
        Chunk(M3DMAGIC, ChunkWithSize(MDATA, 0, "")),
        Chunk(M3DMAGIC, ChunkWithSize(MDATA, 100, good)),
        Chunk(M3DMAGIC, Chunk(MDATA, ChunkWithSize(NAMED_OBJECT, 40, Text("A")))),
        Chunk(M3DMAGIC, Chunk(MDATA, good) + "abc"),
        // A name whose zero lies past its chunk.
        Chunk(M3DMAGIC, Chunk(KFDATA, Chunk(NODE_HDR, std::string(70, 'L')))),
    };
    for (const std::string& file : files) {
        EXPECT_NE(LoadError(file), 0) << file.size();
    }
}

TEST_F(FtkHostileFiles, DeepNestingStopsAtTheDepthLimit) {
    // The depth counts the MDATA chunks inside M3DMAGIC. The first two values lie on either side
    // of the limit, and the last would need a very deep recursion if nothing stopped it.
    for (int depth : {kFtkMaxChunkDepth - 2, kFtkMaxChunkDepth + 1, 100000}) {
        // Headers only: each chunk holds the next one and nothing else.
        std::string nested;
        for (int level = 0; level < depth; ++level) {
            // Each size covers all the headers still to come: with a depth of 3 they are 18, 12
            // and 6.
            nested += U16(MDATA) + U32(static_cast<std::uint32_t>(6 * (depth - level)));
        }
        EXPECT_EQ(LoadError(Chunk(M3DMAGIC, nested)) != 0, depth >= kFtkMaxChunkDepth) << depth;
    }
}

// The chunk sizes here are correct, so the files load, and the claim is met only when
// FtkReadChunkData reads the chunk. FACE_ARRAY, for example, claims 3 faces but holds the 8 bytes
// of one, and 0x40000000 entries of 4 bytes would wrap a 32-bit size to 0.
TEST_F(FtkHostileFiles, CountsBeyondTheirChunkAreRefusedBeforeAnythingIsSized) {
    const std::string header = U16(0) + U32(0) + U32(0);
    const std::vector<std::string> chunks = {
        Chunk(POS_TRACK_TAG, header + U32(0xFFFFFFFF) + U32(0) + U16(0)),
        Chunk(MORPH_TRACK_TAG, header + U32(0x40000000) + std::string(64, 'a')),
        Chunk(POINT_ARRAY, U16(0xFFFF) + F32(1) + F32(2) + F32(3)),
        Chunk(MSH_MAT_GROUP, Text("M") + U16(50000)),
        Chunk(FACE_ARRAY, U16(3) + std::string(8, '\0')),
        Chunk(N_CAMERA, F32(1)),
        Chunk(KFSEG, ""),
    };
    for (const std::string& chunk : chunks) {
        const std::string path = Path("c" + std::to_string(mFiles++) + ".3ds");
        WriteBytes(path, Chunk(MLIBMAGIC, chunk));
        FtkDatabase* database = Load(path);
        ASSERT_NE(database, nullptr);
        EXPECT_EQ(FtkReadChunkData(database->root->children), nullptr);
        EXPECT_TRUE(FtkErrorList[0].code == ERR_INVALID_CHUNK ||
                    FtkErrorList[0].code == ERR_READING_FILE)
            << FtkErrorList[0].code;
        // The next load in the loop would be refused if the flag stayed set.
        FtkClearErrors();
    }
}

// There is no time check: the number of chunks is the test. If each new chunk walked the list of
// its siblings to find the end, 200000 of them would take about 20 billion steps.
TEST_F(FtkHostileFiles, ManySmallSiblingsLoadInTime) {
    std::string siblings;
    for (int i = 0; i < 200000; ++i) siblings += Chunk(0x7000 + (i & 0xF), "");
    EXPECT_EQ(LoadError(Chunk(M3DMAGIC, Chunk(MDATA, siblings))), 0);
}

TEST_F(FtkHostileFiles, EveryPrefixOfAFileFailsCleanly) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    PutSampleScene(database);
    ASSERT_TRUE(Save(database, Path("whole.3ds")));
    const std::string whole = ReadBytes(Path("whole.3ds"));
    // Guards against a sample so small that the loop below would prove little.
    ASSERT_GT(whole.size(), 1000u);
    // Stops one byte short of the whole file, which is walked afterwards to show that the cut
    // alone caused the failures.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        ASSERT_NE(LoadError(whole.substr(0, length)), 0) << length;
    }
    EXPECT_TRUE(Walk(whole));
}

TEST_F(FtkHostileFiles, DamagedBytesGiveErrorsOrRecordsThatHoldTogether) {
    FtkDatabase* database = NewDatabase(kFtkMeshDatabase);
    PutSampleScene(database);
    ASSERT_TRUE(Save(database, Path("whole.3ds")));
    const std::string whole = ReadBytes(Path("whole.3ds"));
    // Every chunk body byte set to a few hostile values, a stride at a time.
    for (std::size_t at = 6; at < whole.size(); at += 5) {
        for (char value : {'\0', '\xFF'}) {
            // A fresh copy each time keeps the damage to one byte, so the position and value in
            // the message are enough to repeat a failure.
            std::string damaged = whole;
            damaged[at] = value;
            ASSERT_TRUE(Walk(damaged)) << at << " " << int(value);
        }
    }
}

}  // namespace
}  // namespace ftk_test
