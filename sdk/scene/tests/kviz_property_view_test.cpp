// Reading an object's properties in place: a view reads as the handle made after it (name, label,
// data type, flags, limits, enum items, value), and reading makes nothing the object keeps.
#include "core/object/kviz_property_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/object/kviz_property.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_light.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node_internal.h"
#include "scene/tests/kviz_scene_test_support.h"

namespace kviz_property_view_test {

// Everything a writer reads of a property, as a text; P is a handle or a view.
template <class P>
std::string Describe(const P& property) {
    // Fields are separated by bars so that a difference in one cannot be hidden by its neighbour.
    // Handle and view must offer the same getters, as one template reads both.
    std::ostringstream out;
    const KVizPropertyDataType type = property.GetPropertyDataType();
    // An invalid data type has no name to print, so a dash stands in for it; below, its value type
    // is taken as 0.
    out << property.IsValid() << '|' << property.GetName().Buffer() << '|'
        << property.GetLabel(true).Buffer() << '|' << property.GetLabel(false).Buffer() << '|'
        << (type.IsValid() ? type.GetName() : "-") << '|';
    for (int mask : {1, 2, 4, 8, 16}) out << property.GetFlag(mask);
    out << '|' << property.GetMinLimit() << '|' << property.GetMaxLimit() << '|'
        << property.GetEnumCount() << ':';
    for (int i = 0; i < property.GetEnumCount(); ++i) {
        const char* item = property.GetEnumValue(i);
        // Streaming a null char pointer is undefined behaviour, hence the substitute text.
        out << (item ? item : "(null)") << ',';
    }
    const int valueType = type.IsValid() ? type.GetType() : 0;
    // A string has no fixed size in bytes, so it is read as text and kept away from the raw
    // buffer.
    if (valueType == eVizValueString) {
        out << '|' << property.GetString().Buffer();
    } else {
        // Room for sixteen doubles, aligned for them. The zero fill keeps the text well defined
        // even if Get writes nothing; a value type larger than this needs a larger buffer.
        alignas(double) unsigned char bytes[16 * sizeof(double)] = {};
        out << '|' << property.Get(bytes, valueType) << ':';
        // Values are compared byte by byte, so even 0.0 and -0.0 would differ. The conversion to
        // int prints each byte as a number, not as a character.
        for (int i = 0; i < KVizValueSize(valueType); ++i) out << int{bytes[i]} << '.';
    }
    // The conversions a writer asks for.
    out << '|' << property.GetBool() << '|' << property.GetInt() << '|' << property.GetDouble();
    return out.str();
}

// Each text is built inside the callback, so no view is used after its call has ended.
std::vector<std::string> Views(const KVizObject& object) {
    std::vector<std::string> views;
    for (int i = 0; i < object.GetPropertyCount(); ++i) {
        object.ReadProperty(i, [&](const KVizPropertyView& view) { views.push_back(Describe(view)); });
    }
    return views;
}

// PeekProperty answers a handle only if one exists already, so counting does not change what is
// being counted.
int MadeHandles(const KVizObject& object) {
    int made = 0;
    for (int i = 0; i < object.GetPropertyCount(); ++i) made += object.PeekProperty(i) ? 1 : 0;
    return made;
}

// Entry by entry, so that a failure names the properties that differ.
void ExpectSameViews(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Fatal, since the loop indexes both vectors by the size of the first.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "property " << i;
}

using KVizPropertyViewTest = KVizSceneTest;

TEST_F(KVizPropertyViewTest, ViewsReadAsTheHandlesMadeAfterThemAndMakeNothing) {
    KVizNode* node = Node("n");
    KVizCamera* camera = KVizCamera::Create(mManager.get(), "lens");
    node->SetNodeAttribute(camera);
    // Values off their defaults in every kind of built-in: vector, enumeration, bool, double.
    node->SetRotationOrder(0, 4);
    node->SetTransformationInheritType(2);
    node->SetRotationPivot(0, KVizVec4(1.5, -2.0, 3.25));
    node->SetRotationActive(true);
    KVizNode_internal& holder = *node->GetPropertyHolder();
    holder.SetAxisLen(2.5);
    holder.SetRotationOrder(4);
    holder.SetInheritType(2);
    KgeTVector pivot;
    pivot[0] = 1.5;
    pivot[1] = -2.0;
    pivot[2] = 3.25;
    holder.SetScalingPivot(pivot);
    // A property added at run time, so that its flags, limits and label are read next to those of
    // the built-ins.
    KVizProperty weight = KVizProperty::Create(node, "Weight", DTNumber, "Mass");
    weight.ModifyFlag(KVizProperty::eUser | KVizProperty::eAnimatable, true);
    weight.SetMinLimit(-1.0);
    weight.SetMaxLimit(7.0);
    weight.SetDouble(0.75);

    KVizNode* lit = Node("lit");
    lit->SetNodeAttribute(KVizLight::Create(mManager.get(), "bulb"));
    KVizNode* shaped = Node("shaped");
    shaped->SetNodeAttribute(KVizMesh::Create(mManager.get(), "shape"));
    for (KVizObject* object : {static_cast<KVizObject*>(node), static_cast<KVizObject*>(camera),
                               static_cast<KVizObject*>(lit->GetNodeAttribute()),
                               static_cast<KVizObject*>(shaped->GetNodeAttribute())}) {
        SCOPED_TRACE(object->GetName());
        // Some handles may exist already, Weight's for example, so the test compares counts before
        // and after and does not expect zero.
        const int made = MadeHandles(*object);
        if (object == node) {
            // Without this guard the test could pass for the wrong reason: if every handle
            // existed, reading would have nothing to make.
            ASSERT_LT(made, object->GetPropertyCount()) << "the node has handles to be made";
        }
        const int plugs = KPlug::GetLivePlugCount();
        // Views have to be read before any GetProperty call on the object. GetProperty makes the
        // handle, and from then on a view no longer shows what reading without one gives.
        const std::vector<std::string> views = Views(*object);
        EXPECT_EQ(MadeHandles(*object), made);
        EXPECT_EQ(KPlug::GetLivePlugCount(), plugs) << "reading left plugs behind";

        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            const KVizProperty handle = object->GetProperty(i);
            EXPECT_EQ(views[static_cast<std::size_t>(i)], Describe(handle)) << "property " << i;
        }
        // The loop asked for each property once, so now each has its handle. The views are then
        // read again and must give the same texts.
        EXPECT_EQ(MadeHandles(*object), object->GetPropertyCount());
        // Once made, the views are the handles' own.
        ExpectSameViews(Views(*object), views);
    }
}

TEST_F(KVizPropertyViewTest, AnIndexOutsideTheListReadsNothing) {
    KVizNode* node = Node("n");
    int reads = 0;
    // The two nearest indexes outside the range, one on either side. The callback must not run at
    // all, which the counter shows.
    for (int index : {-1, node->GetPropertyCount()}) {
        node->ReadProperty(index, [&](const KVizPropertyView&) { ++reads; });
        EXPECT_EQ(node->PeekProperty(index), nullptr);
    }
    EXPECT_EQ(reads, 0);
}

}  // namespace kviz_property_view_test
