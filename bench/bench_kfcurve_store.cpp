// Storing and retrieving a curve-node tree (translation, rotation and scaling groups: nine curves
// of N keys, a mix of auto, user and linear keys) in a binary VIZ file, against the floor of the
// same run: the same tree held in plain structs and vectors, its channels, curve fields and keys
// (time, value, interpolation letters, derivatives, weight and clamp letters) written by hand
// through the same container and stream, and read back into the plain structs letter by letter.
// The floor is checked once per run: its file has the tree's very bytes, and what it reads back
// is the keys it wrote, as the tree's reading gives them. Argument: keys per curve, 10^4 and 10^5.
//
// Both sides allocate and free tens of megabytes per iteration; the C library would hand them
// back to the system and fault them in again, whose cost on a loaded virtual machine swamps
// what is measured and varies from run to run. The allocator is told to keep them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "core/plug/kdata_type.h"
#include "file/kviz.h"
#include "file/kviz_field_values.h"
#include "bench_sizes.h"

namespace {

// Builds one animation twice, as a KFCurveNode tree and as a PlainTree, from the same KeyTime and
// KeyValue formulas, then times storing and retrieving each through KViz. Tree and PlainTreeOf
// keep what they build for each key count, and the benchmarks call them outside their timed loops.
// The two floor benchmarks call SameWork first, which stores both forms, compares the bytes, reads
// both files back and compares the keys; when it fails, the floor is skipped. A change to the key
// pattern, the names or the field order must therefore be made on both sides.
constexpr std::int64_t kTicksPerFrame = 1539538600LL;

// The lambda runs during static initialisation, so both requests are made before main and before a
// benchmark allocates. 1 << 30 is 1 GiB, far above the blocks used here.
const bool kAllocatorKeepsMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// Owns one temporary folder from construction to destruction. An empty mFolder means that mkdtemp
// failed, and the destructor then has nothing to remove.
class Scratch {
public:
    Scratch() {
        // Must be a writable array, because mkdtemp replaces the six X characters in place with
        // the name it has chosen.
        char pattern[] = "/tmp/trevane_bench_kfcurve_XXXXXX";
        mFolder = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        // Selects the overload of remove_all that reports through a code; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
    }
    std::string Path(const std::string& name) const { return mFolder + "/" + name; }

private:
    std::string mFolder;
};

// The folder is made on first use and removed at normal program exit, so files written by one
// benchmark last beyond it. Path helpers use different stems to keep them apart.
const Scratch& Folder() {
    static const Scratch scratch;
    return scratch;
}

// Every curve's keys, by index: the time, the value and which of the three kinds.
std::int64_t KeyTime(int i) {
    return i * kTicksPerFrame;
}
// A sawtooth that climbs in steps of 0.125 and restarts every 97 keys: key 100 of the curve with
// phase 4 has 100 % 97 = 3, so 4 + 0.375 = 4.375. With phases 0 to 8 these values are exact in
// float, which lets the checks compare with ==.
float KeyValue(int i, float phase) {
    return phase + static_cast<float>(i % 97) * 0.125f;
}
// The two slopes differ and neither is zero, so slopes swapped or lost on the way show up in the
// comparison of keys.
constexpr float kUserRightSlope = 0.5f;
constexpr float kUserNextLeftSlope = -0.25f;

// ---- the project's side ------------------------------------------------------------------------

struct NodeDeleter {
    void operator()(KFCurveNode* node) const { delete node; }
};
using NodePtr = std::unique_ptr<KFCurveNode, NodeDeleter>;

// Gives back a raw pointer, which MakeTree hands to SetCurve. Keys are set by rising index, and
// their times rise strictly with it.
KFCurve* MakeCurve(int keys, float phase) {
    KFCurve* curve = KFCurve::Create();
    curve->ReserveKeys(keys);
    for (int i = 0; i < keys; ++i) {
        const KTime time(KeyTime(i));
        const float value = KeyValue(i, phase);
        // Keys 0, 1 and 2 are auto, user and linear, and key 3 starts the cycle again.
        // MakePlainTree repeats this choice by the same remainder and must stay in step with it.
        switch (i % 3) {
            case 0:
                curve->KeySet(i, time, value);
                break;
            case 1:
                curve->KeySet(i, time, value, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER,
                              kUserRightSlope, kUserNextLeftSlope);
                break;
            default:
                curve->KeySet(i, time, value, KFCURVE_INTERPOLATION_LINEAR);
                break;
        }
    }
    return curve;
}

// Each name serves both as the node's name and as the key for KDataType::Find. The plain side
// calls the same groups T, R and S, so the byte comparison holds only if StoreChannel writes those
// letters.
const char* const kGroups[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
const char* const kAxes[3] = {"X", "Y", "Z"};

NodePtr MakeTree(int keys) {
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    for (int g = 0; g < 3; ++g) {
        // The last argument, 1 to 3, is the counterpart of layerType in MakePlainTree.
        KFCurveNode* group = KFCurveNode::Create(kGroups[g], KDataType::Find(kGroups[g]), g + 1);
        for (int a = 0; a < 3; ++a) {
            KFCurveNode* leaf = KFCurveNode::Create(kAxes[a], nullptr);
            // The phase numbers the curves 0 to 8, for instance 1 * 3 + 1 = 4 for rotation Y.
            // Curves exchanged within the tree therefore differ already at their first key.
            leaf->SetCurve(MakeCurve(keys, static_cast<float>(g * 3 + a)));
            group->Add(leaf);
        }
        root->Add(group);
    }
    return root;
}

const KFCurveNode& Tree(int keys) {
    static std::map<int, NodePtr> trees;
    // A key count not seen before gets a null pointer here, which the next line fills. Map entries
    // do not move when others are added, so references given out earlier stay good.
    NodePtr& tree = trees[keys];
    if (!tree) tree = MakeTree(keys);
    return *tree;
}

std::string TreePath(int keys, const char* stem = "tree") {
    return Folder().Path(stem + std::to_string(keys) + ".viz");
}
std::string PlainPath(int keys, const char* stem = "plain") {
    return Folder().Path(stem + std::to_string(keys) + ".viz");
}

// Only the children of the root are written, directly inside the "Take" block; the root itself
// leaves no channel. StorePlain opens and closes the same fields in the same order.
void StoreTree(const KFCurveNode& root, const std::string& path) {
    KViz viz;
    viz.CreateFile(path.c_str(), true, false, nullptr);
    viz.FieldWriteBegin("Take");
    viz.FieldWriteBlockBegin();
    for (int i = 0; i < root.GetCount(); ++i) {
        root.Get(i)->StoreChannel(&viz, false, true, true, "Channel", true, false);
    }
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
    viz.CloseFile();
}

// Gives null when the file cannot be opened, which both callers test before using the tree.
NodePtr RetrieveTree(const std::string& path) {
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return nullptr;
    NodePtr root(KFCurveNode::Create("Defaults", nullptr));
    viz.FieldReadBegin("Take");
    viz.FieldReadBlockBegin();
    // The condition does all the work: each call is given the root to read a channel into, and the
    // first false ends the loop. SameWork then expects three groups under the root.
    while (KFCurveNode::RetrieveChannel(&viz, root.get(), false, true, true)) {
    }
    return root;
}

// ---- the floor: the same tree in plain structs -------------------------------------------------

enum class Interpolation : char { kConstant, kLinear, kCubic };
// WriteKey has separate letters for the two break kinds, but ReadKey turns 'q' into kAuto and 'b'
// into kUser. The trees made here use kAuto and kUser alone, so their tangents come back
// unchanged.
enum class Tangent : char { kAuto, kAutoBreak, kUser, kUserBreak, kTcb, kOther };

// The defaults describe an unweighted cubic auto key with zero slopes. MakePlainTree relies on
// them for every third key, and ReadKey for whatever a short key form leaves out.
struct PlainKey {
    std::int64_t time = 0;
    float value = 0.0f;
    Interpolation interpolation = Interpolation::kCubic;
    Tangent tangent = Tangent::kAuto;
    bool constantNext = false;
    bool clamp = false;
    bool rightWeighted = false;
    bool nextLeftWeighted = false;
    // Slopes (biases for auto keys) or tension, continuity and bias, then the two weights.
    float data[3] = {0.0f, 0.0f, 0.0f};
    float rightWeight = 1.0f / 3.0f;
    float nextLeftWeight = 1.0f / 3.0f;
};

struct PlainCurve {
    std::string name;
    double defaultValue = 0.0;
    std::vector<PlainKey> keys;
    double color[3] = {1.0, 1.0, 1.0};
};

// A layerType of 0 means none: StorePlain then omits the field, and RetrievePlain gets 0 back as
// its default.
struct PlainGroup {
    std::string name;
    int layerType = 0;
    std::vector<PlainCurve> curves;
};

using PlainTree = std::vector<PlainGroup>;

PlainTree MakePlainTree(int keys) {
    PlainTree tree(3);
    for (int g = 0; g < 3; ++g) {
        // Indexes the literal for a single letter, so g = 1 gives "R".
        tree[g].name = std::string(1, "TRS"[g]);
        tree[g].layerType = g + 1;
        tree[g].curves.resize(3);
        for (int a = 0; a < 3; ++a) {
            PlainCurve& curve = tree[g].curves[a];
            curve.name = kAxes[a];
            curve.keys.resize(static_cast<std::size_t>(keys));
            for (int i = 0; i < keys; ++i) {
                PlainKey& key = curve.keys[static_cast<std::size_t>(i)];
                key.time = KeyTime(i);
                key.value = KeyValue(i, static_cast<float>(g * 3 + a));
                // Remainder 0 keeps the defaults of PlainKey. A linear key changes its
                // interpolation only; its tangent and slopes are not stored, so they must stay at
                // the defaults for the key to compare equal after reading.
                if (i % 3 == 1) {
                    key.tangent = Tangent::kUser;
                    key.data[0] = kUserRightSlope;
                    key.data[1] = kUserNextLeftSlope;
                } else if (i % 3 == 2) {
                    key.interpolation = Interpolation::kLinear;
                }
            }
        }
    }
    return tree;
}

// The reference stays good while trees for other key counts are added, since map entries do not
// move.
const PlainTree& PlainTreeOf(int keys) {
    static std::map<int, PlainTree> trees;
    auto found = trees.find(keys);
    if (found == trees.end()) found = trees.emplace(keys, MakePlainTree(keys)).first;
    return found->second;
}

// One letter tells how many weights follow: 'a' for both, 'r' or 'l' for one, 'n' for none. When
// both are present the right one comes first, the order in which ReadWeights takes them.
void WriteWeights(KViz& viz, const PlainKey& key) {
    const bool right = key.rightWeighted;
    const bool left = key.nextLeftWeighted;
    viz.FieldWriteChar(right && left ? 'a' : right ? 'r' : left ? 'l' : 'n');
    if (right) viz.FieldWriteDouble(key.rightWeight);
    if (left) viz.FieldWriteDouble(key.nextLeftWeight);
}

// Keys take a varying number of values, and the letters alone tell where one ends. Of the kinds
// made here an auto key takes 5 (time, value, 'U', 'a', 'n'), a user key 7 (time, value, 'U', 's',
// two slopes, 'n') and a linear key 3, so each cycle of three keys takes 15.
void WriteKey(KViz& viz, const PlainKey& key) {
    viz.FieldWriteInt64(key.time);
    viz.FieldWriteDouble(key.value);
    if (key.interpolation == Interpolation::kConstant) {
        viz.FieldWriteChar('C');
        viz.FieldWriteChar(key.constantNext ? 'n' : 's');
        return;
    }
    if (key.interpolation == Interpolation::kLinear) {
        viz.FieldWriteChar('L');
        return;
    }
    viz.FieldWriteChar('U');
    switch (key.tangent) {
        case Tangent::kAuto:
        case Tangent::kAutoBreak:
            // An auto key with both numbers zero is shortened to the letter 'a', without numbers
            // or weights. The clamp letter follows either form.
            if (key.data[0] == 0.0f && key.data[1] == 0.0f) {
                viz.FieldWriteChar('a');
            } else {
                viz.FieldWriteChar(key.tangent == Tangent::kAuto ? 'p' : 'q');
                viz.FieldWriteDouble(key.data[0]);
                viz.FieldWriteDouble(key.data[1]);
                WriteWeights(viz, key);
            }
            // Only auto keys carry this letter. ReadKey mirrors that by returning early for the
            // user and TCB forms; reading a letter there would eat into the next key.
            viz.FieldWriteChar(key.clamp ? 'c' : 'n');
            break;
        case Tangent::kUser:
        case Tangent::kUserBreak:
            viz.FieldWriteChar(key.tangent == Tangent::kUser ? 's' : 'b');
            viz.FieldWriteDouble(key.data[0]);
            viz.FieldWriteDouble(key.data[1]);
            WriteWeights(viz, key);
            break;
        case Tangent::kTcb:
            viz.FieldWriteChar('t');
            for (float d : key.data) viz.FieldWriteDouble(d);
            break;
        case Tangent::kOther:
            break;
    }
}

// The order Default, KeyVer, KeyCount, Key, Color is part of what SameBody compares. A curve
// without keys leaves out the three key fields, and ReadCurve then sees a count of 0.
void WriteCurve(KViz& viz, const PlainCurve& curve) {
    viz.FieldWriteBegin("Channel");
    viz.FieldWriteString(curve.name.c_str());
    viz.FieldWriteBlockBegin();
    viz.FieldWriteBegin("Default");
    viz.FieldWriteDouble(curve.defaultValue);
    viz.FieldWriteEnd();
    if (!curve.keys.empty()) {
        viz.FieldWriteBegin("KeyVer");
        viz.FieldWriteInt(4005);
        viz.FieldWriteEnd();
        viz.FieldWriteBegin("KeyCount");
        viz.FieldWriteInt(static_cast<std::int32_t>(curve.keys.size()));
        viz.FieldWriteEnd();
        // All keys of the curve go into this one field as a flat list, with nothing between one
        // key and the next.
        viz.FieldWriteBegin("Key");
        for (const PlainKey& key : curve.keys) WriteKey(viz, key);
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBegin("Color");
    for (double c : curve.color) viz.FieldWriteDouble(c);
    viz.FieldWriteEnd();
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

void StorePlain(const PlainTree& tree, const std::string& path) {
    KViz viz;
    viz.CreateFile(path.c_str(), true, false, nullptr);
    viz.FieldWriteBegin("Take");
    viz.FieldWriteBlockBegin();
    for (const PlainGroup& group : tree) {
        viz.FieldWriteBegin("Channel");
        viz.FieldWriteString(group.name.c_str());
        viz.FieldWriteBlockBegin();
        for (const PlainCurve& curve : group.curves) WriteCurve(viz, curve);
        // Written after the curves although RetrievePlain asks for it before them, so reading
        // relies on finding the field by name and not by place.
        if (group.layerType != 0) {
            viz.FieldWriteBegin("LayerType");
            viz.FieldWriteInt(group.layerType);
            viz.FieldWriteEnd();
        }
        viz.FieldWriteBlockEnd();
        viz.FieldWriteEnd();
    }
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
    viz.CloseFile();
}

// The values of the "Key" field, read in place by position as the curve's reader does.
struct Cursor {
    // Borrowed from the open field, so a Cursor must be used up before that field is closed.
    const KVizFieldValues& values;
    int at;
    // The next value as a letter; 0 when it is not one (and then it is left unread).
    char Letter() { return values.GetValueType(at) == 'C' ? values.GetChar(at++) : 0; }
    double Double() { return values.GetDouble(at++); }
    // Floats are stored widened to double, and narrowing them again gives exactly the value that
    // was written.
    float Float() { return static_cast<float>(Double()); }
    std::int64_t Int64() { return values.GetInt64(at++); }
};

// Any letter but 'a', 'r' and 'l', including the 0 of a missing one, means no weights, and the key
// keeps its defaults. For 'l' a single number is read, into nextLeftWeight.
void ReadWeights(Cursor& in, PlainKey& key) {
    const char letter = in.Letter();
    key.rightWeighted = letter == 'a' || letter == 'r';
    key.nextLeftWeighted = letter == 'a' || letter == 'l';
    if (key.rightWeighted) key.rightWeight = in.Float();
    if (key.nextLeftWeighted) key.nextLeftWeight = in.Float();
}

void ReadSlopes(Cursor& in, PlainKey& key) {
    key.data[0] = in.Float();
    key.data[1] = in.Float();
}

// One key of the current form; false for a letter it does not know.
bool ReadKey(Cursor& in, PlainKey& key) {
    // Every read moves the shared cursor on, so the reads here must follow the order of the writes
    // in WriteKey exactly.
    key.time = in.Int64();
    key.value = in.Float();
    switch (in.Letter()) {
        case 'C':
            key.interpolation = Interpolation::kConstant;
            key.constantNext = in.Letter() == 'n';
            return true;
        case 'L':
            key.interpolation = Interpolation::kLinear;
            return true;
        case 'U':
            break;
        default:
            return false;
    }
    key.interpolation = Interpolation::kCubic;
    switch (in.Letter()) {
        case 'a':
            key.tangent = Tangent::kAuto;
            break;
        case 'p':
        case 'q':
            key.tangent = Tangent::kAuto;
            ReadSlopes(in, key);
            ReadWeights(in, key);
            break;
        case 's':
        case 'b':
            key.tangent = Tangent::kUser;
            ReadSlopes(in, key);
            ReadWeights(in, key);
            return true;
        case 't':
            key.tangent = Tangent::kTcb;
            for (float& d : key.data) d = in.Float();
            return true;
        default:
            return false;
    }
    // Reached by the letters 'a', 'p' and 'q' alone; the other forms have returned by now.
    key.clamp = in.Letter() == 'c';
    return true;
}

// Without a block the curve keeps its defaults. Fields that are absent leave their defaults in the
// same way.
void ReadCurve(KViz& viz, PlainCurve& curve) {
    if (!viz.FieldReadBlockBegin()) return;
    if (viz.FieldReadBegin("Default")) {
        curve.defaultValue = viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    // The result is dropped, as the floor reads only the one key form that WriteKey writes.
    viz.FieldReadNamedInt("KeyVer", 0);
    int count = viz.FieldReadNamedInt("KeyCount", 0);
    if (count > 0 && viz.FieldReadBegin("Key") && viz.FieldReadGetValues()) {
        // No more keys than the list can hold: time, value and a letter each at the least.
        const int fit = viz.FieldReadGetRemainingValueCount() / 3;
        // With 15 values left the limit is 15 / 3 = 5: a stated count of 3 stands, while one of
        // 1000 is cut to 5 before the keys are allocated.
        if (count > fit) count = fit;
        curve.keys.resize(static_cast<std::size_t>(count));
        const KVizFieldValues& values = *viz.FieldReadGetValues();
        Cursor in{values, values.GetValuePosition()};
        // Counts the keys accepted so far and is also the slot for the next one. It never passes
        // i, so the slot is always within the list.
        int good = 0;
        for (int i = 0; i < count && in.at < values.GetValueCount(); ++i) {
            PlainKey& key = curve.keys[static_cast<std::size_t>(good)];
            // The slot may still hold parts of a key that was turned down, so it is reset before
            // each reading.
            key = PlainKey();
            // Times must rise strictly. Times of 0, 1, 1 and 2 frames keep three keys, since the
            // second 1 is not accepted and its slot is used again. Testing good == 0 first avoids
            // looking before the start of the list.
            if (ReadKey(in, key) && (good == 0 || key.time > curve.keys[good - 1].time)) ++good;
        }
        curve.keys.resize(static_cast<std::size_t>(good));
        viz.FieldReadEnd();
    }
    if (viz.FieldReadBegin("Color")) {
        for (double& c : curve.color) c = viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    viz.FieldReadBlockEnd();
}

// A file that cannot be opened gives an empty tree, which SameWork turns down by its size.
PlainTree RetrievePlain(const std::string& path) {
    PlainTree tree;
    KViz viz;
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) return tree;
    viz.FieldReadBegin("Take");
    viz.FieldReadBlockBegin();
    while (viz.FieldReadBegin("Channel")) {
        tree.emplace_back();
        // Good only until the next emplace_back on the tree, which may move the groups; it is
        // taken anew on each pass.
        PlainGroup& group = tree.back();
        group.name = viz.FieldReadString();
        if (viz.FieldReadBlockBegin()) {
            group.layerType = viz.FieldReadNamedInt("LayerType", 0);
            // Curves use the same field name as groups. This loop runs within the group's block,
            // so it sees the channels inside it.
            while (viz.FieldReadBegin("Channel")) {
                group.curves.emplace_back();
                group.curves.back().name = viz.FieldReadString();
                ReadCurve(viz, group.curves.back());
                viz.FieldReadEnd();
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    }
    return tree;
}

// ---- the once-per-run check --------------------------------------------------------------------

std::string Bytes(const std::string& path) {
    // A file that cannot be read gives an empty string. SameBody finds no "Take" in it, so two
    // missing files do not count as equal.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header and the closing file id hold the file's id and creation time, which differ from
// file to file; all from the "Take" field to the last 176 bytes (at most the id and the padded
// footer) must be the same bytes.
bool SameBody(const std::string& a, const std::string& b) {
    constexpr std::size_t kIdAndFooter = 16 + 16 + 144;
    // The escape is the single byte 4, followed by the four letters; it ends at the T, which is no
    // octal digit.
    const std::size_t start = a.find("\4Take");
    // The order of the tests matters: start + 176 must be below the size before the subtractions,
    // which are unsigned and would wrap. For files of 1000 bytes with the field at 100, the
    // comparison covers 1000 - 176 - 100 = 724 bytes.
    return a.size() == b.size() && start != std::string::npos && b.find("\4Take") == start &&
           start + kIdAndFooter < a.size() &&
           a.compare(start, a.size() - kIdAndFooter - start, b, start,
                     b.size() - kIdAndFooter - start) == 0;
}

bool SameKey(const PlainKey& a, const PlainKey& b) {
    return a.time == b.time && a.value == b.value && a.interpolation == b.interpolation &&
           a.tangent == b.tangent && a.data[0] == b.data[0] && a.data[1] == b.data[1];
}

// Sets a plain key against the curve's own record. Any interpolation that is neither constant nor
// linear counts as cubic, and slopes are compared for cubic keys only, since linear and constant
// keys store none.
bool SameKey(const PlainKey& plain, const KFCurve& curve, int i) {
    const KFCurveKeyRecord& key = *curve.GetKeyRecord(i);
    const Interpolation interpolation =
        key.GetInterpolation() == KFCURVE_INTERPOLATION_CONSTANT ? Interpolation::kConstant
        : key.GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR ? Interpolation::kLinear
                                                                 : Interpolation::kCubic;
    bool same = key.GetTime().Get() == plain.time && key.GetValue() == plain.value &&
                interpolation == plain.interpolation;
    if (same && plain.interpolation == Interpolation::kCubic) {
        same = key.GetDataFloat(0) == plain.data[0] && key.GetDataFloat(1) == plain.data[1];
    }
    return same;
}

// Both sides write the same bytes, and read back the same keys: the floor into its structs and
// the tree into its curves.
bool SameWork(int keys) {
    static std::map<int, bool> checked;
    const auto found = checked.find(keys);
    // A failure is remembered as well as a success, so both floor benchmarks give the same answer
    // for a key count while the files are compared only once.
    if (found != checked.end()) return found->second;
    const std::string treePath = TreePath(keys, "check-tree");
    const std::string plainPath = PlainPath(keys, "check-plain");
    const PlainTree& written = PlainTreeOf(keys);
    StoreTree(Tree(keys), treePath);
    StorePlain(written, plainPath);
    bool same = SameBody(Bytes(treePath), Bytes(plainPath));
    const PlainTree read = RetrievePlain(plainPath);
    // The tree is read back only if the bytes agreed; otherwise the null root and the false flag
    // carry through to the end.
    const NodePtr root = same ? RetrieveTree(treePath) : nullptr;
    same = same && root && read.size() == written.size() && root->GetCount() == 3;
    // The flag is part of each loop's condition, so the first difference ends all three loops and
    // later indexes are not touched.
    for (std::size_t g = 0; same && g < read.size(); ++g) {
        const KFCurveNode* group = root->Get(static_cast<int>(g));
        same = read[g].curves.size() == 3 && group->GetCount() == 3 &&
               read[g].layerType == written[g].layerType;
        for (int a = 0; same && a < 3; ++a) {
            const std::vector<PlainKey>& plain = read[g].curves[a].keys;
            const KFCurve* curve = group->Get(a)->GetCurve();
            same = curve && plain.size() == written[g].curves[a].keys.size() &&
                   curve->GetKeyCount() == static_cast<int>(plain.size());
            for (int i = 0; same && i < static_cast<int>(plain.size()); ++i) {
                // Each key read back is checked twice: against the one the floor wrote, and
                // against the key the tree's reader made from its own file.
                same =
                    SameKey(plain[i], written[g].curves[a].keys[i]) && SameKey(plain[i], *curve, i);
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove(treePath, ignored);
    std::filesystem::remove(plainPath, ignored);
    return checked[keys] = same;
}

// ---- the benchmarks ----------------------------------------------------------------------------

void BM_StoreCurveNode(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const KFCurveNode& tree = Tree(keys);
    for (auto _ : state) StoreTree(tree, TreePath(keys));
    // Nine curves of N keys each, so 10000 keys per curve count as 90000 items per iteration, on
    // both sides alike.
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

void BM_StorePlainFloor(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    // Runs before the timed loop, so neither the comparison nor the first building of the trees is
    // measured.
    if (!SameWork(keys)) {
        state.SkipWithError("the floor's file or keys are not the tree's");
        return;
    }
    const PlainTree& tree = PlainTreeOf(keys);
    for (auto _ : state) StorePlain(tree, PlainPath(keys));
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

void BM_RetrieveCurveNode(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    // Written once, ahead of the loop, so that only reading is timed.
    StoreTree(Tree(keys), TreePath(keys, "read-tree"));
    for (auto _ : state) {
        // The tree is local to the pass, so freeing it is timed too, as it is for the plain tree
        // in the floor.
        const NodePtr root = RetrieveTree(TreePath(keys, "read-tree"));
        benchmark::DoNotOptimize(root ? root->KeyGetCount() : -1);
    }
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

// The floor reads its own copy of the same bytes.
void BM_RetrievePlainFloor(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    if (!SameWork(keys)) {
        state.SkipWithError("the floor's file or keys are not the tree's");
        return;
    }
    StorePlain(PlainTreeOf(keys), PlainPath(keys, "read-plain"));
    for (auto _ : state) {
        const PlainTree tree = RetrievePlain(PlainPath(keys, "read-plain"));
        benchmark::DoNotOptimize(tree.empty() ? -1 : tree.back().curves.back().keys.size());
    }
    state.SetItemsProcessed(state.iterations() * 9 * keys);
}

// Each Arg is a number of keys per curve and arrives as state.range(0). The tree and floor
// benchmarks take the same arguments, so their times can be compared pair by pair.
BENCHMARK(BM_StoreCurveNode)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorePlainFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveCurveNode)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievePlainFloor)
    ->Arg(BenchScaled(10000))
    ->Arg(BenchScaled(100000))
    ->Unit(benchmark::kMillisecond);

}  // namespace
