/*
 * Exercises two maps kept in key order, one by number and one by name, then the linking step of a
 * red-black tree and the copying of a byte buffer. The random map tests make the same changes to a
 * sorted vector and compare the two; values are made-up pointers, so a wrong choice between equal
 * keys shows. The tree tests search for the place themselves and check order, colours and depth
 * after linking. Random sequences have fixed seeds, and allocations are made to fail only once the
 * map or value under test has been filled.
 */
#include "core/support/ksorted_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory_hook_guard.h"

namespace {

// Turns a number into a pointer that is only compared, never dereferenced. The tests count from 1,
// because a null value could not be told from a failed look-up.
void* V(std::uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

std::vector<KSortedMap::Key> Keys(KSortedMap& map) {
    std::vector<KSortedMap::Key> keys;
    for (int i = 0; i < map.GetCount(); ++i) {
        KSortedMap::Key key = 0;
        map.GetAt(i, &key);
        keys.push_back(key);
    }
    return keys;
}

// Copies each name into a string, so that the result does not depend on the map's storage
// afterwards.
std::vector<std::string> Names(KSortedNameMap& map) {
    std::vector<std::string> names;
    for (int i = 0; i < map.GetCount(); ++i) {
        char* name = nullptr;
        map.GetAt(i, &name);
        names.emplace_back(name);
    }
    return names;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST(KSortedMap, EmptyMapFindsNothing) {
    KSortedMap map(20);
    // Starts at a value that is neither a valid position nor -1, so the check below proves that
    // Find wrote to it.
    int index = 5;
    EXPECT_EQ(map.Find(42, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(map.Find(42), nullptr);  // index may be null
    EXPECT_EQ(map.GetAt(0), nullptr);
}

TEST(KSortedMap, KeepsKeysInUnsignedOrder) {
    KSortedMap map(20);
    const KSortedMap::Key minusOne = static_cast<KSortedMap::Key>(-1);
    map.Add(5, V(50));
    map.Add(1, V(10));
    map.Add(minusOne, V(99));  // a negative number sign-extended sorts after every other
    map.Add(3, V(30));
    EXPECT_EQ(Keys(map), (std::vector<KSortedMap::Key>{1, 3, 5, minusOne}));
    KSortedMap::Key key = 0;
    EXPECT_EQ(map.GetAt(0, &key), V(10));
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(map.GetAt(4), nullptr);
    EXPECT_EQ(map.GetAt(-1), nullptr);
    // In the order 1, 3, 5, minusOne the key 5 stands at position 2. The miss on 4 that follows
    // must overwrite that 2 with -1.
    int index = -1;
    EXPECT_EQ(map.Find(5, &index), V(50));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(map.Find(4, &index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST(KSortedMap, NewKeyGoesBeforeEqualKeys) {
    KSortedMap map(4);
    map.Add(7, V(1));
    map.Add(7, V(2));
    map.Add(7, V(3));
    // Each equal key is placed in front of the earlier ones, so the values added as 1, 2, 3 read
    // back as 3, 2, 1.
    EXPECT_EQ(map.GetAt(0), V(3));
    EXPECT_EQ(map.GetAt(2), V(1));
}

TEST(KSortedMap, GrowsOneBlockAtATime) {
    KSortedMap map(20);
    // Twenty pairs fill the first block exactly, so the count must still be 1; only the
    // twenty-first pair opens another.
    for (int i = 0; i < 20; ++i) map.Add(static_cast<KSortedMap::Key>(i), nullptr);
    EXPECT_EQ(map.GetBlocks(), 1);
    map.Add(100, nullptr);
    EXPECT_EQ(map.GetBlocks(), 2);  // room for 40 pairs
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetBlocks(), 0);
}

TEST(KSortedMap, FailedGrowthAddsNothing) {
    KSortedMap map(2);
    map.Add(1, V(1));
    map.Add(2, V(2));
    MemoryHookGuard hooks;
    // The block of two pairs is already full, so the next Add has to allocate, and that first
    // allocation fails. Its key 0 would sort to the front, so a half-done insertion would show as
    // shifted keys.
    hooks.FailAfter(0);
    EXPECT_FALSE(map.Add(0, V(3)));
    EXPECT_EQ(Keys(map), (std::vector<KSortedMap::Key>{1, 2}));
}

// Random keys, many repeated, against a model built with the standard library's lower bound.
TEST(KSortedMap, MatchesAModelOverRandomInsertions) {
    std::mt19937_64 random(3);
    KSortedMap map(20);
    std::vector<std::pair<KSortedMap::Key, std::uintptr_t>> model;
    for (std::uintptr_t n = 1; n <= 3000; ++n) {
        // One key in four, on average, has the top bit set. Compared as signed numbers these would
        // sort before the small keys, so the model would catch a signed comparison. With at most
        // 1000 different keys, 3000 insertions are bound to repeat many.
        const KSortedMap::Key key = random() % 500 + (random() % 4 == 0 ? (1ull << 63) : 0);
        ASSERT_TRUE(map.Add(key, V(n)));
        // The first position whose key is not smaller, which puts the newest of equal keys in
        // front: a second 7 added to 3, 7, 9 goes in at position 1.
        const auto at =
            std::lower_bound(model.begin(), model.end(), key,
                             [](const auto& p, KSortedMap::Key k) { return p.first < k; });
        model.insert(at, {key, n});
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
    for (int i = 0; i < map.GetCount(); ++i) {
        KSortedMap::Key key = 0;
        ASSERT_EQ(map.GetAt(i, &key), V(model[static_cast<std::size_t>(i)].second));
        ASSERT_EQ(key, model[static_cast<std::size_t>(i)].first);
    }
    // Keys are below 500 or at least 2^63, so the probes from 500 to 519 are certain misses.
    for (KSortedMap::Key probe = 0; probe < 520; ++probe) {
        int index = -2;
        void* value = map.Find(probe, &index);
        // The comparison looks at the key alone, so the 0 paired with the probe has no effect and
        // the range covers every pair with that key.
        const auto range =
            std::equal_range(model.begin(), model.end(), std::make_pair(probe, std::uintptr_t{0}),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        if (range.first == range.second) {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(index, -1);
        } else {
            // Any position among the equal keys is accepted, but the value must be the one stored
            // at that very position.
            ASSERT_GE(index, range.first - model.begin());
            ASSERT_LT(index, range.second - model.begin());
            EXPECT_EQ(value, V(model[static_cast<std::size_t>(index)].second));
        }
    }
}

// Look-ups between insertions, with and without a position, must answer as if every pair had
// been inserted at its place: the newest of equal keys first. Positional look-ups come at
// irregular intervals, so that they meet every mix of pending runs.
TEST(KSortedMap, LookUpsBetweenInsertionsSeeTheNewestOfEqualKeys) {
    std::mt19937_64 random(17);
    KSortedMap map(16);
    std::vector<std::pair<KSortedMap::Key, std::uintptr_t>> model;
    const auto before = [](const auto& p, KSortedMap::Key k) { return p.first < k; };
    for (std::uintptr_t n = 1; n <= 4000; ++n) {
        // Only 300 different keys for 4000 pairs, so nearly every insertion soon meets an equal
        // key and the order among equals matters.
        const KSortedMap::Key key = random() % 300;
        ASSERT_TRUE(map.Add(key, V(n)));
        model.insert(std::lower_bound(model.begin(), model.end(), key, before), {key, n});
        const KSortedMap::Key probe = random() % 310;
        const auto at = std::lower_bound(model.begin(), model.end(), probe, before);
        // The end has to be ruled out before the key is read: a probe above every stored key, such
        // as 305, gives no element to look at.
        const bool present = at != model.end() && at->first == probe;
        ASSERT_EQ(map.Find(probe), present ? V(at->second) : nullptr) << "after pair " << n;
        if (random() % 97 == 0) {
            int index = -2;
            ASSERT_EQ(map.Find(probe, &index), present ? V(at->second) : nullptr);
            // Here the position must be that of the first equal pair exactly, not just one within
            // the range.
            ASSERT_EQ(index, present ? static_cast<int>(at - model.begin()) : -1);
        }
        if (random() % 211 == 0) {
            const int i = static_cast<int>(random() % model.size());
            KSortedMap::Key key = 0;
            ASSERT_EQ(map.GetAt(i, &key), V(model[static_cast<std::size_t>(i)].second));
            ASSERT_EQ(key, model[static_cast<std::size_t>(i)].first);
        }
    }
    ASSERT_EQ(Keys(map).size(), model.size());
    for (int i = 0; i < map.GetCount(); ++i) {
        ASSERT_EQ(map.GetAt(i), V(model[static_cast<std::size_t>(i)].second)) << "pair " << i;
    }
}

// The same for names, including a change of the case rule while runs are pending and removals,
// which work on positions.
TEST(KSortedNameMap, LookUpsBetweenInsertionsSeeTheNewestOfEqualNames) {
    std::mt19937 random(23);
    const char letters[] = "abAB";
    KSortedNameMap map(8);
    std::vector<std::pair<std::string, std::uintptr_t>> model;
    for (std::uintptr_t n = 1; n <= 1500; ++n) {
        std::string name;
        // One to three letters out of a, b, A and B. With case ignored that leaves 2 + 4 + 8 = 14
        // different names, so most insertions repeat an earlier one, often in another case.
        for (unsigned len = 1 + random() % 3; len > 0; --len) name += letters[random() % 4];
        ASSERT_TRUE(map.Insert(name.c_str(), V(n)));
        model.insert(std::lower_bound(model.begin(), model.end(), name,
                                      [](const auto& p, const std::string& k) {
                                          return Lower(p.first) < Lower(k);
                                      }),
                     {name, n});
        std::string probe;
        for (unsigned len = 1 + random() % 3; len > 0; --len) probe += letters[random() % 4];
        const auto at = std::lower_bound(
            model.begin(), model.end(), probe,
            [](const auto& p, const std::string& k) { return Lower(p.first) < Lower(k); });
        // The lower bound may stand on the next larger name, so equality is checked separately,
        // again with the case folded.
        const bool present = at != model.end() && Lower(at->first) == Lower(probe);
        ASSERT_EQ(map.Find(probe.c_str()), present ? V(at->second) : nullptr) << probe;
        if (n % 250 == 0) {
            // The model's front is the newest pair of the smallest name. Removing by name must
            // take that pair and not an older equal one, or the values compared after the loop
            // would be out of step.
            ASSERT_TRUE(map.Remove(model.front().first.c_str()));
            model.erase(model.begin());
        }
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
    for (int i = 0; i < map.GetCount(); ++i) {
        ASSERT_EQ(map.GetAt(i), V(model[static_cast<std::size_t>(i)].second)) << "pair " << i;
    }
    // Case-sensitive from now on: pending runs must not survive the re-sort in the old order.
    map.Insert("zz", V(9001));
    map.Insert("ZZ", V(9002));
    map.SetCaseSensitive(true);
    map.Insert("a", V(9003));
    // Until the switch these two names were equal, and the later "ZZ" would have hidden "zz". Now
    // each must be found with its own value.
    EXPECT_EQ(map.Find("zz"), V(9001));
    EXPECT_EQ(map.Find("ZZ"), V(9002));
    const std::vector<std::string> names = Names(map);
    // std::string compares chars as unsigned bytes, which is the order the case-sensitive map has
    // to keep.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(KSortedNameMap, CaseRulesOfLookupAndOrder) {
    KSortedNameMap insensitive(20);
    KSortedNameMap sensitive(20);
    sensitive.SetCaseSensitive(true);
    for (const char* name : {"b", "Model", "a", "B"}) {
        insensitive.Insert(name, V(1));
        sensitive.Insert(name, V(1));
    }
    EXPECT_NE(insensitive.Find("model"), nullptr);
    EXPECT_EQ(sensitive.Find("model"), nullptr);
    EXPECT_NE(sensitive.Find("Model"), nullptr);
    // In byte order the capitals (B is 66, M is 77) come before the small letters (a is 97, b is
    // 98).
    EXPECT_EQ(Names(sensitive), (std::vector<std::string>{"B", "Model", "a", "b"}));
    // "b" and "B" are equal under this rule, so the names are folded before comparing and the
    // check does not depend on which of them comes first.
    const auto names = Names(insensitive);
    EXPECT_EQ(Lower(names[0]), "a");
    EXPECT_EQ(Lower(names[1]), "b");
    EXPECT_EQ(Lower(names[2]), "b");
    EXPECT_EQ(names[3], "Model");
}

TEST(KSortedNameMap, ShorterPrefixSortsFirstAndBytesAreUnsigned) {
    KSortedNameMap map(20);
    map.SetCaseSensitive(true);
    map.Insert("ab", nullptr);
    // Where char is signed these bytes are negative, and comparing plain chars would put this name
    // first instead of last.
    map.Insert("\xC3\xA9", nullptr);  // a high byte sorts after ASCII
    map.Insert("a", nullptr);
    EXPECT_EQ(Names(map), (std::vector<std::string>{"a", "ab", "\xC3\xA9"}));
}

TEST(KSortedNameMap, ChangingTheCaseRuleReSorts) {
    KSortedNameMap map(20);
    for (const char* name : {"a", "B", "c", "D"}) map.Insert(name, V(1));
    // With case ignored the order was a, B, c, D. The switch must move the stored pairs, since a
    // search by the new rule over the old order could miss names; "a" goes from position 0 to 2.
    map.SetCaseSensitive(true);
    EXPECT_EQ(Names(map), (std::vector<std::string>{"B", "D", "a", "c"}));
    int index = -1;
    EXPECT_NE(map.Find("a", &index), nullptr);
    EXPECT_EQ(index, 2);
}

TEST(KSortedNameMap, KeepsItsOwnCopyOfNames) {
    KSortedNameMap map(20);
    char name[] = "Camera";
    map.Insert(name, V(7));
    // The caller's buffer now reads "Xamera", so a map that had kept the pointer instead of a copy
    // would no longer find "Camera".
    name[0] = 'X';
    EXPECT_EQ(map.Find("Camera"), V(7));
    char* stored = nullptr;
    map.GetAt(0, &stored);
    EXPECT_NE(stored, name);
    // A null name is refused on insertion and simply not found on look-up.
    EXPECT_FALSE(map.Insert(nullptr, V(1)));
    EXPECT_EQ(map.Find(nullptr), nullptr);
}

TEST(KSortedNameMap, RemoveAndValueReferences) {
    KSortedNameMap map(20);
    map.Insert("empty", nullptr);
    map.Insert("full", V(5));
    EXPECT_FALSE(map.Remove("empty"));  // a null value counts as absent
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_FALSE(map.Remove("missing"));

    // "empty" sorts before "full", so position 0 is the pair with the null value. Writing through
    // the reference changes the map itself, and from then on the name counts as present.
    void** ref = map.GetValueRefAt(0);
    ASSERT_NE(ref, nullptr);
    *ref = V(9);
    EXPECT_EQ(map.Find("EMPTY"), V(9));
    EXPECT_EQ(map.GetValueRefAt(2), nullptr);

    EXPECT_TRUE(map.Remove("Full"));
    EXPECT_EQ(Names(map), std::vector<std::string>{"empty"});
    // Only position 0 is left, so 3 lies past the end and must leave the count alone.
    map.RemoveAt(3);  // ignored
    map.RemoveAt(0);
    EXPECT_EQ(map.GetCount(), 0);
}

TEST(KSortedNameMap, FailedGrowthKeepsTheMapAndFreesTheCopy) {
    // A block of one pair is full after "one", so the next insertion needs two allocations: first
    // the copy of the name, then room for the pair. Each is made to fail in turn.
    KSortedNameMap map(1);
    map.Insert("one", V(1));
    MemoryHookGuard hooks;
    hooks.FailAfter(1);  // the name is copied, the pair array cannot grow
    EXPECT_FALSE(map.Insert("two", V(2)));
    // Now the copy of the name itself fails, before the pair array is touched.
    hooks.FailAfter(0);
    EXPECT_FALSE(map.Insert("three", V(3)));
    EXPECT_EQ(Names(map), std::vector<std::string>{"one"});
}

// Random names, repeated and in mixed case, against a model ordered by lowercased text.
TEST(KSortedNameMap, MatchesAModelOverRandomEdits) {
    std::mt19937 random(11);
    const char letters[] = "abcABC01";
    KSortedNameMap map(20);
    std::vector<std::pair<std::string, std::uintptr_t>> model;
    const auto less = [](const std::string& a, const std::string& b) {
        return Lower(a) < Lower(b);
    };
    for (std::uintptr_t n = 1; n <= 2000; ++n) {
        std::string name;
        // Lengths run from 0 to 3, so the empty name is inserted and looked up like any other.
        for (unsigned len = random() % 4; len > 0; --len) name += letters[random() % 8];
        if (random() % 4 == 0 && !model.empty()) {
            int index = -1;
            // A null result can stand for absence here because every value inserted is V(n) with n
            // at least 1.
            const bool present = map.Find(name.c_str(), &index) != nullptr;
            const auto range = std::equal_range(
                model.begin(), model.end(), std::make_pair(name, std::uintptr_t{0}),
                [&](const auto& a, const auto& b) { return less(a.first, b.first); });
            ASSERT_EQ(present, range.first != range.second) << name;
            if (present) {
                ASSERT_GE(index, range.first - model.begin());
                ASSERT_LT(index, range.second - model.begin());
                EXPECT_EQ(map.GetAt(index), V(model[static_cast<std::size_t>(index)].second));
                ASSERT_TRUE(map.Remove(name.c_str()));
                // Find and Remove have to agree on which of several equal names they mean: the
                // model drops the pair at the position Find gave, while the map removes by name
                // alone. A different choice would show in the values compared at the end.
                model.erase(model.begin() + index);
            }
        } else {
            ASSERT_TRUE(map.Insert(name.c_str(), V(n)));
            const auto at = std::lower_bound(
                model.begin(), model.end(), name,
                [&](const auto& p, const std::string& k) { return less(p.first, k); });
            model.insert(at, {name, n});
        }
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
    for (int i = 0; i < map.GetCount(); ++i) {
        char* name = nullptr;
        ASSERT_EQ(map.GetAt(i, &name), V(model[static_cast<std::size_t>(i)].second));
        ASSERT_EQ(Lower(name), Lower(model[static_cast<std::size_t>(i)].first));
    }
}

namespace {

// Checks every red-black property and answers the black height; fails the test otherwise.
int CheckSubtree(const KMapTreeNode* node, const KMapTreeNode* parent, const int*& previous,
                 int& count) {
    // An empty subtree counts as one black level, so a lone red node answers 1 and a lone black
    // node 2.
    if (!node) return 1;
    EXPECT_EQ(node->mParent, parent);
    EXPECT_TRUE(KMapIsRed(node) || KMapIsBlack(node));
    if (KMapIsRed(node)) {
        // The children may be null, and a null child must not count as red, or every red leaf
        // would fail here.
        EXPECT_FALSE(KMapIsRed(node->mLeft)) << "red node with a red child";
        EXPECT_FALSE(KMapIsRed(node->mRight)) << "red node with a red child";
    }
    // The two lowest bits are masked out; the rest must still be the 0xA0 that Insert stored
    // before linking.
    EXPECT_EQ(node->mFlags & ~3u, 0xA0u) << "bits above the colour must be kept";
    // Left subtree, node, right subtree: previous and count are passed by reference through the
    // whole recursion, so each value is compared with the one just before it in order, even across
    // subtrees.
    const int left = CheckSubtree(node->mLeft, node, previous, count);
    const int* value = static_cast<const int*>(node->mValue);
    if (previous) {
        // Equal neighbours are allowed, because the tree accepts repeated values.
        EXPECT_LE(*previous, *value) << "in-order walk out of order";
    }
    previous = value;
    ++count;
    const int right = CheckSubtree(node->mRight, node, previous, count);
    EXPECT_EQ(left, right) << "unequal black heights";
    return left + (KMapIsBlack(node) ? 1 : 0);
}

// A plain binary-search-tree insertion followed by the fix-up under test.
class IntTree {
public:
    // Finds the parent by walking down from the root, then leaves attaching and rebalancing to
    // KMapTreeLink. In an empty tree the walk does not start, so the first node is linked with a
    // null parent.
    void Insert(int value) {
        mValues.push_back(std::make_unique<int>(value));
        mNodes.push_back(std::make_unique<KMapTreeNode>());
        KMapTreeNode* node = mNodes.back().get();
        node->mValue = mValues.back().get();
        node->mFlags = 0xA0;  // owner's bits, which the colouring must leave alone
        KMapTreeNode* parent = nullptr;
        bool left = false;
        for (KMapTreeNode* at = mTree.mRoot; at;) {
            parent = at;
            // An equal value goes to the right, after those already present.
            left = value < *static_cast<int*>(at->mValue);
            at = left ? at->mLeft : at->mRight;
        }
        KMapTreeLink(mTree, node, parent, left);
    }
    void Check() const {
        ASSERT_NE(mTree.mRoot, nullptr);
        EXPECT_TRUE(KMapIsBlack(mTree.mRoot));
        const int* previous = nullptr;
        int count = 0;
        CheckSubtree(mTree.mRoot, nullptr, previous, count);
        // This class never changes mCount itself, so the linking call has to keep it up to date.
        EXPECT_EQ(count, mTree.mCount);
        // A red-black tree of n nodes is at most 2 log2(n + 1) deep.
        EXPECT_LE(Depth(mTree.mRoot), 2 * static_cast<int>(std::log2(count + 1)) + 1);
    }
    const KMapTree& Tree() const { return mTree; }

private:
    // Counts the nodes on the longest path down, 0 for an empty tree. The bound in Check cuts off
    // the fraction of the logarithm and adds 1: for 5 nodes log2(6) is about 2.58, which gives 2 *
    // 2 + 1 = 5, the whole part of 5.17.
    static int Depth(const KMapTreeNode* node) {
        return node ? 1 + std::max(Depth(node->mLeft), Depth(node->mRight)) : 0;
    }

    KMapTree mTree;
    // Values and nodes are allocated one by one, so the raw pointers held in the tree stay valid
    // when these vectors grow.
    std::vector<std::unique_ptr<int>> mValues;
    std::vector<std::unique_ptr<KMapTreeNode>> mNodes;
};

}  // namespace

TEST(KSortedMapTree, ThreeAscendingValues) {
    IntTree tree;
    // Plain insertion would leave the chain 1, 2, 3 leaning right with two red nodes in a row. One
    // rotation lifts 2 to the root, with 1 and 3 as its red children.
    for (int v : {1, 2, 3}) tree.Insert(v);
    const KMapTreeNode* root = tree.Tree().mRoot;
    EXPECT_EQ(*static_cast<int*>(root->mValue), 2);
    EXPECT_TRUE(KMapIsBlack(root));
    EXPECT_TRUE(KMapIsRed(root->mLeft));
    EXPECT_TRUE(KMapIsRed(root->mRight));
    EXPECT_EQ(*static_cast<int*>(root->mLeft->mValue), 1);
    tree.Check();
}

TEST(KSortedMapTree, InvariantsHoldAfterEveryInsertion) {
    struct Order {
        const char* name;
        std::vector<int> values;
    };
    std::vector<int> ascending(600);
    for (int i = 0; i < 600; ++i) ascending[static_cast<std::size_t>(i)] = i;
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> zigzag;
    // Gives 0, 600, 1, 599 and so on, closing in from both ends. Already the third value goes left
    // below 600, itself right of 0, a bend that takes two rotations.
    for (int i = 0; i < 300; ++i) {
        zigzag.push_back(i);
        zigzag.push_back(600 - i);
    }
    std::mt19937 random(5);
    std::vector<int> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<int> repeats;
    for (int i = 0; i < 600; ++i) repeats.push_back(static_cast<int>(random() % 20));
    const Order orders[] = {{"ascending", ascending},
                            {"descending", descending},
                            {"zigzag", zigzag},
                            {"shuffled", shuffled},
                            {"repeats", repeats}};
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        IntTree tree;
        for (std::size_t i = 0; i < order.values.size(); ++i) {
            tree.Insert(order.values[i]);
            // Each check walks the whole tree, so after the first 64 insertions only every
            // fiftieth is checked.
            if (i < 64 || i % 50 == 0) tree.Check();
            // A failed assertion inside Check returns only from Check, so the test has to stop
            // itself here instead of repeating the failure for later insertions.
            if (HasFailure()) return;
        }
        // The last check in the loop comes at index 550; this one covers the 49 insertions after
        // it.
        tree.Check();
    }
}

TEST(KVizStreamValue, AssignCopiesAndFrees) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    KVizStreamValue source;
    source.mBytes = KMemoryMalloc(sizeof(bytes));
    std::memcpy(source.mBytes, bytes, sizeof(bytes));
    source.mCount = sizeof(bytes);

    // Assign takes the holder by reference: starting from null it must create a value, with a byte
    // buffer separate from the source's.
    KVizStreamValue* holder = nullptr;
    ASSERT_TRUE(KVizStreamValue::Assign(holder, &source));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->mReserved, 0u);
    EXPECT_EQ(holder->mCount, 5u);
    EXPECT_NE(holder->mBytes, source.mBytes);
    EXPECT_EQ(std::memcmp(holder->mBytes, bytes, sizeof(bytes)), 0);

    KVizStreamValue empty;
    // Remembered to show that assigning an empty source reuses the same value object and does not
    // replace it.
    KVizStreamValue* const previous = holder;
    ASSERT_TRUE(KVizStreamValue::Assign(holder, &empty));  // the value is kept, its bytes go
    EXPECT_EQ(holder, previous);
    EXPECT_EQ(holder->mCount, 0u);
    EXPECT_EQ(holder->mBytes, nullptr);

    ASSERT_TRUE(KVizStreamValue::Assign(holder, &source));
    // Freeing the old bytes before copying would destroy the source here, since both are the same
    // value.
    ASSERT_TRUE(KVizStreamValue::Assign(holder, holder));  // itself: unchanged
    EXPECT_EQ(std::memcmp(holder->mBytes, bytes, sizeof(bytes)), 0);

    {
        MemoryHookGuard hooks;
        hooks.FailAfter(0);
        EXPECT_FALSE(KVizStreamValue::Assign(holder, &source));
        // The five bytes held before are not kept when the copy fails: the holder is left with a
        // count of 0, so it never claims bytes it does not have.
        EXPECT_EQ(holder->mCount, 0u);
    }
    // A null source, unlike an empty one, does away with the value itself and sets the holder to
    // null.
    ASSERT_TRUE(KVizStreamValue::Assign(holder, nullptr));
    EXPECT_EQ(holder, nullptr);
    KMemoryFree(source.mBytes);
}
