// The reader and writer bases: their error tables, the duplicate-name and blank-in-name reports,
// the single-chain search, hierarchies far deeper than the call stack, and where a read's arrays,
// nodes and meshes take their storage.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animation/kfcurve_block_pool_internal.h"
#include "animation/kpiece_storage.h"
#include "core/support/kitem_array.h"
#include "io/tests/kviz_io_test_support.h"
#include "scene/kviz_mesh.h"

namespace {

// The bases with every abstract operation doing nothing; errors set through the tables.
class BareReader : public KVizReader {
public:
    using KVizReader::KVizReader;
    bool FileOpen(const char*) override { return false; }
    bool FileClose() override { return false; }
    bool IsFileOpen() override { return false; }
    KVizStreamOptions* GetReadOptions(bool) override { return nullptr; }
    bool ReadScene(KVizScene*, KVizStreamOptions*) override { return false; }
    // Puts a code straight into the base's error state, so its table can be tested without a read
    // that fails.
    void Fail(int code) { GetError().SetLastError(code); }
};

class BareWriter : public KVizWriter {
public:
    using KVizWriter::KVizWriter;
    bool FileCreate(const char*) override { return false; }
    bool FileClose() override { return false; }
    bool IsFileOpen() override { return false; }
    KVizStreamOptions* GetWriteOptions() override { return nullptr; }
    bool Write(KVizScene*, KVizStreamOptions*) override { return false; }
    bool PreprocessScene(KVizScene&) override { return true; }
    bool PostprocessScene(KVizScene&) override { return true; }
    void Fail(int code) { GetError().SetLastError(code); }
};

class KVizReaderWriterTest : public KVizIOTest {
protected:
    // A chain of nodes below the root, named by the list; answers the last one.
    KVizNode* Chain(KVizScene* scene, const std::vector<std::string>& names) {
        // An empty list answers the root itself. The loop goes down one level per name, so
        // building a deep chain takes no recursion.
        KVizNode* parent = scene->GetRootNode();
        for (const std::string& name : names) {
            KVizNode* node = mManager->CreateKVizNode(name.c_str());
            parent->AddChild(node);
            parent = node;
        }
        return parent;
    }
};

TEST_F(KVizReaderWriterTest, ErrorTablesHoldTheirTexts) {
    // The position in the list is the error code, so order matters and there must be one text for
    // each code below eErrorCount. The reader and writer number theirs differently: "File not
    // opened" is 3 here and 1 for the writer.
    const char* const readerTexts[] = {"File is corrupted",
                                       "File version is not supported yet",
                                       "File version is not supported anymore",
                                       "File not opened",
                                       "File not created",
                                       "Wrong password",
                                       "Stream options not set",
                                       "Unidentified error"};
    BareReader reader(mManager.get());
    EXPECT_EQ(reader.GetLastErrorCode(), -1);
    // Starting from 1 exposes a GetVersion that leaves its arguments alone: the sum would be 3
    // instead of 0.
    int major = 1, minor = 1, revision = 1;
    reader.GetVersion(major, minor, revision);
    EXPECT_EQ(major + minor + revision, 0);
    for (int code = 0; code < KVizReader::eErrorCount; ++code) {
        reader.Fail(code);
        EXPECT_EQ(reader.GetLastErrorCode(), code);
        EXPECT_STREQ(reader.GetLastErrorString(), readerTexts[code]);
    }

    const char* const writerTexts[] = {"File is corrupted",
                                       "File not opened",
                                       "File not created",
                                       "Out of disk space",
                                       "Stream options not set",
                                       "Unidentified error",
                                       "Out of memory resources for embedding textures"};
    BareWriter writer(mManager.get());
    EXPECT_EQ(writer.GetLastErrorCode(), -1);
    for (int code = 0; code < KVizWriter::eErrorCount; ++code) {
        writer.Fail(code);
        EXPECT_EQ(writer.GetLastErrorCode(), code);
        EXPECT_STREQ(writer.GetLastErrorString(), writerTexts[code]);
    }
    // The string starts with text so that the check proves GetInfoString empties it, not merely
    // that it adds nothing.
    KString info("kept");
    writer.GetInfoString(info);
    EXPECT_TRUE(info.IsEmpty());
}

TEST_F(KVizReaderWriterTest, DuplicateNamesAreListedOnceInTheOrderOfTheirFirstRepeat) {
    // The third name, A, is the first repeat and the fifth, B, the second. The fourth is A again
    // and adds no line, and C occurs once, so the report gains just A and then B, after the text
    // it already held.
    KVizScene* scene = Scene({"A", "B", "A", "A", "B", "C"});
    BareReader reader(mManager.get());
    KString report("before");
    EXPECT_FALSE(reader.CheckDuplicateNodeNames(scene->GetRootNode(), report));
    EXPECT_STREQ(report.Buffer(), "before\n    A\n    B");

    // "A" and "a" count as different names. With no repeat the answer is true and the report keeps
    // its text as it was.
    KVizScene* unique = Scene({"A", "B", "a"});
    KString untouched("before");
    EXPECT_TRUE(reader.CheckDuplicateNodeNames(unique->GetRootNode(), untouched));
    EXPECT_STREQ(untouched.Buffer(), "before");
}

TEST_F(KVizReaderWriterTest, BlanksInNamesAreListedDepthFirst) {
    // A space, a tab and a line feed each count as a blank. "child" has none and is left out, but
    // the walk still goes below it, and its grandchild is reported before the sibling.
    KVizScene* scene = Scene();
    scene->GetRootNode()->SetName("root node", false);
    KVizNode* child = mManager->CreateKVizNode("child");
    KVizNode* grandchild = mManager->CreateKVizNode("grand\tchild");
    KVizNode* sibling = mManager->CreateKVizNode("line\nfeed");
    scene->GetRootNode()->AddChild(child);
    child->AddChild(grandchild);
    scene->GetRootNode()->AddChild(sibling);
    BareWriter writer(mManager.get());
    KString report;
    EXPECT_FALSE(writer.CheckSpaceInNodeName(scene->GetRootNode(), report));
    EXPECT_STREQ(report.Buffer(), "\n    root node\n    grand\tchild\n    line\nfeed");

    // Starting from a lower node limits the walk to that node and what hangs below it, so neither
    // the root nor the sibling appears.
    KString subtree;
    EXPECT_FALSE(writer.CheckSpaceInNodeName(child, subtree));
    EXPECT_STREQ(subtree.Buffer(), "\n    grand\tchild");
    // A null start counts as a hierarchy without blanks: the answer is true and nothing is
    // written.
    KString none;
    EXPECT_TRUE(writer.CheckSpaceInNodeName(nullptr, none));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(KVizReaderWriterTest, TheSingleChainSearchStopsWhereTheTreeBranches) {
    BareWriter writer(mManager.get());
    KVizScene* empty = Scene();
    EXPECT_EQ(writer.FindSingleChainNode(*empty), nullptr);
    KVizScene* branched = Scene({"a", "b"});
    EXPECT_EQ(writer.FindSingleChainNode(*branched), nullptr);
    KVizScene* chain = Scene();
    Chain(chain, {"a", "b", "c"});
    EXPECT_EQ(writer.FindSingleChainNode(*chain), nullptr) << "no node of the chain is flagged";
}

// Runs the work on a thread whose stack is far smaller than a walk that recursed once per level
// would need.
void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 256 KiB shared by the 10000 levels of the deep test is about 26 bytes a level, too little
    // for one call frame each.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so the work has to travel through the void pointer argument.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // The const_cast only lets the address pass as a void pointer; the thread casts it back to a
    // const function and never changes it.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
              0);
    // The thread uses the caller's function and whatever that captured by reference, so this must
    // not return before the thread has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(KVizReaderWriterTest, DeepHierarchiesAreWalkedWithoutExhaustingTheStack) {
    constexpr int kDepth = 10000;
    KVizScene* scene = Scene();
    std::vector<std::string> names;
    for (int i = 0; i < kDepth; ++i) names.push_back("n" + std::to_string(i));
    // Only the deepest name holds a blank, so the expected report can come only from a walk that
    // reaches the bottom. The names stay distinct, which the duplicate check below relies on.
    names.back() = "last one";
    Chain(scene, names);
    OnSmallStack([&] {
        BareWriter writer(mManager.get());
        KString report;
        EXPECT_FALSE(writer.CheckSpaceInNodeName(scene->GetRootNode(), report));
        EXPECT_STREQ(report.Buffer(), "\n    last one");
        EXPECT_EQ(writer.FindSingleChainNode(*scene), nullptr);
        BareReader reader(mManager.get());
        KString duplicates;
        EXPECT_TRUE(reader.CheckDuplicateNodeNames(scene->GetRootNode(), duplicates));
    });
}

// A read that makes arrays of 96 eight-byte items (768 bytes, a small mesh's points), array i
// holding i in every item, as a reader of many small meshes does.
class ArrayMakingReader : public BareReader {
public:
    ArrayMakingReader(KVizSdkManagerBase* manager, int count)
        : BareReader(manager), mCount(count) {}
    // The tests reach this through the base's Read, not directly, so the arrays are made while a
    // read is under way.
    bool ReadScene(KVizScene*, KVizStreamOptions*) override {
        for (int i = 0; i < mCount; ++i) {
            mArrays.emplace_back();
            if (!mArrays.back().AddMultiple(kItems)) return false;
            for (int k = 0; k < kItems; ++k) mArrays.back()[k] = i;
        }
        return true;
    }

    static constexpr int kItems = 96;
    // Held by the reader and not by ReadScene, so the arrays outlive the read and the test can
    // look at where their buffers lie.
    std::vector<KArrayTemplate<std::int64_t>> mArrays;

private:
    int mCount;
};

TEST_F(KVizReaderWriterTest, AReadOfManyArraysTakesChunksForThemOnceItHasMadeAFewOnTheHeap) {
    if (!KFCurveBlockPool::Serves()) GTEST_SKIP() << "the chunk pool does not serve this build";
    // At 768 bytes an array, the cases ask for 38,400, 768,000 and 4,608,000 bytes. The change
    // from heap to chunks must therefore fall after the 50th array and no later than the 1000th.
    struct Case {
        const char* what;
        int arrays;
        bool lastInChunks;
    } const cases[] = {
        {"a read of a few arrays", 50, false},
        {"a read of a thousand arrays, under a megabyte", 1000, true},
        {"a read of a few thousand arrays", 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizScene* scene = Scene();
        // Idle storage left by earlier work has to go before the count is taken. Otherwise the
        // release at the end could drop it as well and leave fewer chunks than the baseline.
        KPieceStorage::ReleaseIdle();
        const int chunks = KFCurveBlockPool::ChunkCount();
        ArrayMakingReader reader(mManager.get(), c.arrays);
        ASSERT_TRUE(reader.Read(scene, nullptr));
        auto& arrays = reader.mArrays;
        ASSERT_EQ(static_cast<int>(arrays.size()), c.arrays);
        // The first array is made before the read has shown itself to be large, so it lies on the
        // heap in every case; only the last one's place depends on the count.
        EXPECT_FALSE(KFCurveBlockPool::Holds(arrays.front().GetBuffer()));
        EXPECT_EQ(KFCurveBlockPool::Holds(arrays.back().GetBuffer()), c.lastInChunks);
        // Wherever they are, they hold what was put there, grown after the read too.
        for (int i = 0; i < c.arrays; ++i) {
            ASSERT_EQ(arrays[i].GetCount(), ArrayMakingReader::kItems);
            // Array i holds i throughout, so checking its first and last items would reveal a
            // buffer that overlaps a neighbour's: array 5 must read 5 at both ends.
            ASSERT_EQ(arrays[i][0], i);
            ASSERT_EQ(arrays[i][ArrayMakingReader::kItems - 1], i);
        }
        // Growing from 96 to 296 items once the read is over must give a buffer outside the
        // chunks, with the old contents carried along: item 95 still holds the array's own number.
        ASSERT_TRUE(arrays.back().AddMultiple(200));
        EXPECT_FALSE(KFCurveBlockPool::Holds(arrays.back().GetBuffer()));
        EXPECT_EQ(arrays.back()[ArrayMakingReader::kItems - 1], c.arrays - 1);
        // The arrays must give up their buffers before ReleaseIdle runs, as a chunk that still
        // holds a live piece is not idle.
        arrays.clear();
        // With the arrays gone, their chunks go back to the system.
        KPieceStorage::ReleaseIdle();
        EXPECT_EQ(KFCurveBlockPool::ChunkCount(), chunks);
    }
}

// A read that makes a node with a mesh for each object, as a reader of many small meshes does.
class ObjectMakingReader : public BareReader {
public:
    ObjectMakingReader(KVizSdkManagerBase* manager, int count)
        : BareReader(manager), mCount(count) {}
    bool ReadScene(KVizScene* scene, KVizStreamOptions*) override {
        for (int i = 0; i < mCount; ++i) {
            const std::string name = "box" + std::to_string(i);
            KVizNode* node = KVizNode::Create(GetSdkManager(), name.c_str());
            KVizMesh* mesh = KVizMesh::Create(GetSdkManager(), name.c_str());
            // A failed creation ends the read with false, which the test's ASSERT_TRUE on Read
            // turns into a failure.
            if (!node || !mesh || !mesh->InitControlPoints(8)) return false;
            node->SetNodeAttribute(mesh);
            // Children are added in creation order, so child i is "box" followed by i. The test
            // depends on this to find the first and last objects made.
            scene->GetRootNode()->AddChild(node);
            mNodes.push_back(node);
        }
        return true;
    }

    std::vector<KVizNode*> mNodes;

private:
    int mCount;
};

TEST_F(KVizReaderWriterTest, AReadOfManyNodesTakesChunksForThemOnceItHasMadeAFewOnTheHeap) {
    if (!KFCurveBlockPool::Serves()) GTEST_SKIP() << "the chunk pool does not serve this build";
    struct Case {
        const char* what;
        int objects;
        // Whether the last node and its mesh are both expected in chunks; the first pair is
        // expected on the heap in each case.
        bool lastInChunks;
    } const cases[] = {
        {"a read of a few objects", 50, false},
        {"a read of a few thousand objects", 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVizScene* scene = Scene();
        KPieceStorage::ReleaseIdle();
        // Baseline for the final check, taken after the new scene exists and idle storage is gone,
        // so that only what the read adds can raise it.
        const int chunks = KFCurveBlockPool::ChunkCount();
        ObjectMakingReader reader(mManager.get(), c.objects);
        ASSERT_TRUE(reader.Read(scene, nullptr));
        // The scene starts with a childless root, so the count equals the number of objects read
        // and c.objects - 1 is the index of the last.
        ASSERT_EQ(scene->GetRootNode()->GetChildCount(), c.objects);
        const KVizNode* first = scene->GetRootNode()->GetChild(0);
        const KVizNode* last = scene->GetRootNode()->GetChild(c.objects - 1);
        EXPECT_FALSE(KFCurveBlockPool::Holds(first));
        EXPECT_FALSE(KFCurveBlockPool::Holds(first->GetMesh()));
        EXPECT_EQ(KFCurveBlockPool::Holds(last), c.lastInChunks);
        EXPECT_EQ(KFCurveBlockPool::Holds(last->GetMesh()), c.lastInChunks);
        // Wherever they are, they are whole objects of the scene.
        for (int i = 0; i < c.objects; ++i) {
            const KVizNode* node = scene->GetRootNode()->GetChild(i);
            // Name and control point count are checked for every object, so those made on either
            // side of the change from heap to chunks are covered, not just the two ends.
            ASSERT_STREQ(node->GetName(), ("box" + std::to_string(i)).c_str());
            ASSERT_EQ(node->GetMesh()->GetControlPointsCount(), 8);
        }
        // With the objects gone, their chunks go back to the system.
        scene->Destroy(true);
        // This has to follow the scene's destruction: until the nodes and meshes are gone their
        // chunks are in use, and the count could not return to the baseline.
        KPieceStorage::ReleaseIdle();
        EXPECT_EQ(KFCurveBlockPool::ChunkCount(), chunks);
    }
}

}  // namespace
