// A read leaves a node's built-in properties unmade where the file gives them the value they hold
// on a new node, and sets the others: the read node holds every value the written one held (a
// negative zero included), a file written from it is the same file, and only what changed is made.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "formats/viz/kviz_writer_viz6.h"
#include "formats/viz/tests/viz_test_fixture.h"
#include "scene/kviz_node.h"

namespace kviz_reader_viz6_unmade_test {

struct BuiltInChange {
    const char* name;
    int valueType;
    double values[3];
};

// One of each kind the node keeps, away from its initial value; the damping range's negative zero
// differs from its initial zero only in its bits.
const BuiltInChange kChanges[] = {
    {"RotationOffset", eVizValueDouble3, {1.0, -2.0, 0.5}},
    {"TranslationActive", eVizValueBool, {1.0}},
    {"RotationOrder", eVizValueEnum, {3.0}},
    {"InheritType", eVizValueEnum, {2.0}},
    {"AxisLen", eVizValueDouble, {2.5}},
    {"MinDampRangeX", eVizValueDouble, {-0.0}},
    {"Show", eVizValueBool, {0.0}},
    {"ScalingMax", eVizValueDouble3, {2.0, 3.0, 4.0}},
};

std::vector<char> BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every value of the property as numbers, made if need be.
std::vector<double> ValuesOf(KVizObject& object, const char* name) {
    KVizProperty property = object.FindProperty(name);
    double values[4] = {};
    const int type = property.GetPropertyDataType().GetType();
    if (type == eVizValueBool) {
        values[0] = property.GetBool() ? 1.0 : 0.0;
    } else if (type == eVizValueInteger || type == eVizValueEnum) {
        int value = 0;
        property.Get(&value, eVizValueInteger);
        values[0] = value;
    } else if (type == eVizValueDouble) {
        property.Get(values, eVizValueDouble);
    } else {
        property.Get(values, eVizValueDouble3);
    }
    return std::vector<double>(values, values + (type == eVizValueDouble3 ? 3 : 1));
}

int UnmadeCount(const KVizObject& object) {
    int unmade = 0;
    double values[4];
    for (int i = 0; i < object.GetPropertyCount(); ++i) {
        unmade += object.PeekUnmadeProperty(i, values) >= 0 ? 1 : 0;
    }
    return unmade;
}

class ReadUnmadeBuiltInsTest : public viz_test::VizFileTest {};

TEST_F(ReadUnmadeBuiltInsTest, ChangedBuiltInsReadBackAndTheRestStayUnmade) {
    KVizScene* scene = mManager->CreateKVizScene();
    KVizNode* changed = KVizNode::Create(mManager.get(), "changed");
    KVizNode* untouched = KVizNode::Create(mManager.get(), "untouched");
    scene->GetRootNode()->AddChild(changed);
    scene->GetRootNode()->AddChild(untouched);
    const int unmadeOnANewNode = UnmadeCount(*untouched);
    ASSERT_GT(unmadeOnANewNode, 50);
    for (const BuiltInChange& change : kChanges) {
        KVizProperty property = changed->FindProperty(change.name);
        ASSERT_EQ(property.GetPropertyDataType().GetType(), change.valueType) << change.name;
        if (change.valueType == eVizValueBool) {
            const bool value = change.values[0] != 0.0;
            ASSERT_TRUE(property.Set(&value, eVizValueBool));
        } else if (change.valueType == eVizValueEnum) {
            const int value = static_cast<int>(change.values[0]);
            ASSERT_TRUE(property.Set(&value, eVizValueEnum));
        } else {
            ASSERT_TRUE(property.Set(change.values, change.valueType));
        }
    }
    for (int mode : {KVizWriterViz6::eBinary, KVizWriterViz6::eAscii}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string first = Path("first" + std::to_string(mode) + ".viz");
        const std::string second = Path("second" + std::to_string(mode) + ".viz");
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(scene, first, mode));
        KVizReaderViz6 reader(mManager.get(), nullptr);
        KVizScene* read = Read(first, reader);
        ASSERT_NE(read, nullptr) << reader.GetLastErrorString();
        KVizNode* readChanged = read->GetRootNode()->FindChild("changed", false);
        KVizNode* readUntouched = read->GetRootNode()->FindChild("untouched", false);
        ASSERT_TRUE(readChanged && readUntouched);
        EXPECT_EQ(UnmadeCount(*readUntouched), unmadeOnANewNode);
        EXPECT_EQ(UnmadeCount(*readChanged),
                  unmadeOnANewNode - static_cast<int>(std::size(kChanges)));
        ASSERT_TRUE(WriteWith<KVizWriterViz6>(read, second, mode));
        EXPECT_TRUE(BytesOf(first) == BytesOf(second));
        for (int i = 0; i < changed->GetPropertyCount(); ++i) {
            const char* name = changed->GetProperty(i).GetName();
            const int type = changed->GetProperty(i).GetPropertyDataType().GetType();
            if (type != eVizValueBool && type != eVizValueInteger && type != eVizValueEnum &&
                type != eVizValueDouble && type != eVizValueDouble3) {
                continue;
            }
            const std::vector<double> want = ValuesOf(*changed, name);
            const std::vector<double> got = ValuesOf(*readChanged, name);
            // Bit for bit, so that a negative zero counts.
            EXPECT_TRUE(want.size() == got.size() &&
                        std::memcmp(want.data(), got.data(), want.size() * sizeof(double)) == 0)
                << name;
        }
        read->Destroy(true);
    }
}

}  // namespace kviz_reader_viz6_unmade_test
