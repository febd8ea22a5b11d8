// User properties of the VIZ nodes as host custom parameters: each property goes into the set
// its name names ("Object.Set.Label") or the node's first set, and becomes one host parameter (three
// for colours and vectors) with its value, range and animation of the current take.
#include <cmath>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "core/object/kviz_property.h"
#include "core/object/kviz_property_view.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/object_converter.h"
#include "plugin/converters/pass_support.h"
#include "plugin/converters/node_walk.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "plugin/shell/option_sets.h"
#include "plugin/shell/progress_reporter.h"

namespace {

constexpr int kCapabilities = 1;
// The estimate has to exceed this for a node to set up the progress bar; exactly 256 still goes
// without it.
constexpr int kProgressThreshold = 256;
const char* const kDefaultSetSuffix = "_Custom_Parameter_Set";
const char* const kChannelComponents[3] = {"X", "Y", "Z"};

// One host set to be filled: the name it has or will get in the host, and the properties that go
// into it, in the order the node lists them. Within one node no two groups share a name.
struct PropertyGroup {
    std::string setName;
    std::vector<KVizProperty> properties;
};

// The host side of the group with the same index. The created flag tells a set made by this pass
// from one found on the object, which decides whether parameters are looked up by name before
// being added.
struct SetSlot {
    Halvex::CustomProperty set;
    bool created = false;
};

// Where the set's name begins in a property name (object.set.parameter, the object's name as the
// host wrote it, perhaps behind its models'): after the node's host name as the file has it, or
// as it is now. npos when neither is found, as in files of other tools.
std::size_t SetNameStart(const std::string& name, const KVizNode& node) {
    // The name from the file is tried before the present one, because the import may have renamed
    // the node while its property names still hold the old object name.
    const std::string candidates[] = {HostNameFromVizName(KString(node.GetInitialName())).Buffer(),
                                      HostNameFromVizName(KString(node.GetName())).Buffer()};
    for (const std::string& object : candidates) {
        if (object.empty()) continue;
        // Both results point just past the object's dot. For an object Cube, "Cube.Set.Label"
        // gives 5 and "Model.Cube.Set.Label" gives 5 + 4 + 2 = 11, the index of the S in each
        // case.
        if (name.compare(0, object.size() + 1, object + ".") == 0) return object.size() + 1;
        const std::size_t inside = name.find("." + object + ".");
        if (inside != std::string::npos) return inside + object.size() + 2;
    }
    return std::string::npos;
}

// The node's user properties by the set their name names, in property order; labels of dotted
// names become the text after the last dot.
std::vector<PropertyGroup> GroupProperties(KVizNode& node) {
    std::vector<PropertyGroup> groups;
    for (int i = 0; i < node.GetPropertyCount(); ++i) {
        // A node holds far more built-in properties than user ones: those are looked at through
        // a view, which makes nothing the node then keeps.
        bool user = false;
        node.ReadProperty(i, [&user](const KVizPropertyView& view) { user = view.IsValid() && view.GetFlag(KVizProperty::eUser); });
        if (!user) continue;
        KVizProperty property = node.GetProperty(i);
        if (!property.IsValid() || !property.GetFlag(KVizProperty::eUser)) continue;
        const std::string name = property.GetName().Buffer();
        if (std::string(property.GetLabel(true).Buffer()).empty()) continue;
        // With no dot both are npos and with one dot both are the same position, so first != last
        // means at least two dots, the least a name needs to hold object, set and label.
        const std::size_t first = name.find('.'), last = name.rfind('.');
        if (last != std::string::npos) property.SetLabel(KString(name.substr(last + 1).c_str()));
        std::size_t group = 0;
        if (first != last) {
            // The set is the name's part between the object's and the parameter's, whatever dots
            // it holds; an object inside a model has the model's name in front of its own
            // (model.object.set.parameter).
            const std::size_t start = SetNameStart(name, node);
            // This is the dot in front of the set name. For "Cube.Set.Label" start is 5 and last
            // is 8, so before is 4 and the set is the 3 characters from 5, "Set". Without a usable
            // start only the part between the last two dots counts: "A.B.Set.Label" also gives
            // "Set".
            const std::size_t before = start != std::string::npos && start <= last ? start - 1 : name.rfind('.', last - 1);
            const std::string setName = name.substr(before + 1, last - before - 1);
            for (group = 0; group < groups.size() && groups[group].setName != setName; ++group) {
            }
            if (group == groups.size()) groups.push_back(PropertyGroup{setName, {}});
        } else if (groups.empty()) {
            // A name with fewer than two dots names no set and goes to group 0, whatever that
            // group is called. The default set is made only when such a property comes first;
            // after "Cube.Set.A", a plain "B" lands in "Set".
            groups.push_back(PropertyGroup{std::string(node.GetName()) + kDefaultSetSuffix, {}});
        }
        groups[group].properties.push_back(property);
    }
    return groups;
}

bool IsUnbounded(double minimum, double maximum) {
    // Equal limits, such as 0 and 0, count as no range, like infinite or NaN ones. Reversed limits
    // pass here, but every value then lies outside one of them, which the callers test next.
    return !std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum != maximum);
}

// What one property's import works with.
class ParameterImport {
public:
    ParameterImport(PluginNode& node, SetSlot& slot, KVizTakeNode* take) : mNode(node), mSlot(slot), mTake(take) {}

    // Looks up the animation channel and the label, which the type-specific methods then read from
    // the fields, so both are set anew on each call. Property types not listed in the switch
    // import nothing.
    void Import(KVizProperty& property) {
        const KString name = property.GetName();
        KFCurveNode* channels = mTake ? mTake->GetKFCurveNode() : nullptr;
        // The channel goes by the full dotted name, while the host parameter goes by the label.
        // Without a take, or when nothing is found, mChannel is null and the value comes from the
        // property alone.
        mChannel = channels ? channels->Find(name.Buffer()) : nullptr;
        mLabel = property.GetLabel(true).Buffer();
        switch (property.GetPropertyType()) {
            case KVizProperty::eBool:
                ImportBoolean(property);
                break;
            case KVizProperty::eReal:
            case KVizProperty::eInteger:
                ImportNumber(property);
                break;
            case KVizProperty::eColor:
            case KVizProperty::eVector:
                ImportComponents(property);
                break;
            default:
                break;
        }
        if (ObjectConverter* converter = mNode.GetConverter()) {
            converter->FreeKeyBuffers();
            converter->ClearKeyBuffers();
        }
    }

private:
    // The set's first parameter of that name, unless this pass made the set.
    Halvex::Parameter Existing(const std::string& name) const {
        // The invalid parameter returned for a new set sends the caller straight to adding, which
        // saves a scan whose cost grows with the size of the set.
        if (mSlot.created) return Halvex::Parameter();
        const Halvex::CString wanted = HostText(name.c_str());
        for (const Halvex::CRef& parameter : mSlot.set.GetParameters().Items()) {
            ProgressReporter::Instance().Step();
            if (Halvex::HXObject(parameter).GetName() == wanted) return Halvex::Parameter(parameter);
        }
        return Halvex::Parameter();
    }

    // Without a curve or a converter the parameter gets no animation. The buffers are sized for
    // the curve's keys before the converter imports it, and Import releases them at its end.
    void ImportCurve(KFCurve* curve, const Halvex::Parameter& parameter) {
        ObjectConverter* converter = mNode.GetConverter();
        if (!curve || !converter) return;
        converter->AllocKeyBuffers(curve->GetKeyCount());
        converter->ImportFCurve(curve, parameter, curve->GetKeyCount(), nullptr);
    }

    Halvex::Parameter Add(const std::string& name, Halvex::CValue::DataType type, const Halvex::CValue& value) {
        const Halvex::CString text = HostText(name.c_str());
        Halvex::Parameter out;
        mSlot.set.AddParameter(text, type, kCapabilities, text, text, value, out);
        return out;
    }

    Halvex::Parameter AddRanged(const std::string& name, Halvex::CValue::DataType type, const Halvex::CValue& value,
                                const Halvex::CValue& minimum, const Halvex::CValue& maximum) {
        const Halvex::CString text = HostText(name.c_str());
        Halvex::Parameter out;
        mSlot.set.AddParameter(text, type, kCapabilities, text, text, value, minimum, maximum, minimum, maximum, out);
        return out;
    }

    void ImportBoolean(const KVizProperty& property) {
        bool value = property.GetBool();
        Halvex::Parameter parameter = Existing(mLabel);
        if (!parameter.IsValid()) parameter = Add(mLabel, Halvex::CValue::siBool, Halvex::CValue(value));
        KFCurve* curve = mChannel ? mChannel->GetCurve() : nullptr;
        if (curve) {
            // The curve's default takes the place of the property's own value; 0.5 counts as true,
            // 0 and -1 as false.
            value = curve->GetDefaultValue() > 0.0f;
            ImportCurve(curve, parameter);
        }
        parameter.PutValue(Halvex::CValue(value), Halvex::kCurrentTime);
    }

    void ImportNumber(const KVizProperty& property) {
        const bool integer = property.GetPropertyType() == KVizProperty::eInteger;
        double minimum = property.GetMinLimit(), maximum = property.GetMaxLimit();
        double value = property.GetDouble();
        bool unbounded = IsUnbounded(minimum, maximum);
        // Limits are cut to whole numbers before the value is tested against them: 0.5 to 9.7
        // becomes 0 to 9, and an integer 12 then falls outside, so the parameter is added without
        // a range rather than with one its value breaks.
        if (!unbounded && integer) minimum = std::trunc(minimum), maximum = std::trunc(maximum);
        if (!unbounded && (value < minimum || value > maximum)) unbounded = true;
        const auto typed = [integer](double number) {
            return integer ? Halvex::CValue(static_cast<int>(number)) : Halvex::CValue(number);
        };
        const Halvex::CValue::DataType type = integer ? Halvex::CValue::siInt4 : Halvex::CValue::siDouble;
        Halvex::Parameter parameter = Existing(mLabel);
        if (!parameter.IsValid())
            parameter = unbounded ? Add(mLabel, type, typed(value)) : AddRanged(mLabel, type, typed(value), typed(minimum), typed(maximum));
        const Halvex::CValue low = unbounded ? Halvex::CValue() : typed(minimum);
        const Halvex::CValue high = unbounded ? Halvex::CValue() : typed(maximum);
        Halvex::CValueArray arguments;
        for (const Halvex::CValue& argument :
             {Halvex::CValue(parameter.GetFullName()), Halvex::CValue(HostText(mLabel.c_str())), low, high, low, high,
              Halvex::CValue(HostText(mLabel.c_str())), Halvex::CValue(HostText(mLabel.c_str()))})
            arguments.Add(argument);
        KFCurve* curve = mChannel ? mChannel->GetCurve() : nullptr;
        if (curve) {
            value = curve->GetDefaultValue();
            if (integer) value = std::trunc(value);
            ImportCurve(curve, parameter);
        }
        parameter.PutValue(typed(value), Halvex::kCurrentTime);
        Halvex::CValue ignored;
        // Run for found parameters as well as added ones, since a found one has not been given the
        // file's limits until here. The command's result is not looked at.
        Halvex::Application().ExecuteCommand(L"EditParameterDefinition", arguments, ignored);
    }

    void ImportComponents(const KVizProperty& property) {
        static const char* const kColorNames[3] = {"_Red", "_Green", "_Blue"};
        static const char* const kVectorNames[3] = {"_X", "_Y", "_Z"};
        // Host names differ by type, but the curves of both types sit under X, Y and Z: the red
        // curve of a colour labelled Tint is the child X and goes to Tint_Red.
        const char* const* suffixes = property.GetPropertyType() == KVizProperty::eColor ? kColorNames : kVectorNames;
        const bool unbounded = IsUnbounded(property.GetMinLimit(), property.GetMaxLimit());
        const double minimum = property.GetMinLimit(), maximum = property.GetMaxLimit();
        double values[3];
        property.GetDouble3(values[0], values[1], values[2]);
        for (int c = 0; c < 3; ++c) {
            const std::string name = mLabel + suffixes[c];
            KFCurveNode* child = mChannel ? mChannel->Find(kChannelComponents[c]) : nullptr;
            KFCurve* curve = child ? child->GetCurve() : nullptr;
            if (curve) values[c] = curve->GetDefaultValue();
            Halvex::Parameter parameter = Existing(name);
            if (!parameter.IsValid()) {
                // Each component is tested by itself, after its curve's default has replaced the
                // value. With limits 0 to 1 and the colour 0.2, 1.5, 0.4, red and blue are added
                // with the range and green without.
                const bool outside = values[c] < minimum || values[c] > maximum;
                parameter = unbounded || outside
                                ? Add(name, Halvex::CValue::siDouble, Halvex::CValue(values[c]))
                                : AddRanged(name, Halvex::CValue::siDouble, Halvex::CValue(values[c]), Halvex::CValue(minimum),
                                            Halvex::CValue(maximum));
            }
            ImportCurve(curve, parameter);
        }
    }

    PluginNode& mNode;
    SetSlot& mSlot;
    KVizTakeNode* mTake;
    KFCurveNode* mChannel = nullptr;
    std::string mLabel;
};

// The converter's take is used whenever the node has a converter, even if that take is null;
// ParameterImport accepts null and then imports values without curves.
KVizTakeNode* CurrentTake(PluginNode& node) {
    ObjectConverter* converter = node.GetConverter();
    return converter ? converter->GetTakeNode() : node.GetCurrentTakeNode();
}

}  // namespace

void ImportConverter::ImportCustomParameters(KVizNode* root) {
    WalkNodeTreeChildrenFirst(root, [this](KVizNode* node) { ImportCustomParametersOf(node); });
}

void ImportConverter::ImportCustomParametersOf(KVizNode* node) {
    PluginNode* bound = HostBoundNode(node);
    if (!bound || node->GetPropertyCount() == 0) return;
    std::vector<PropertyGroup> groups = GroupProperties(*bound);
    if (groups.empty()) return;

    // Sets are made for groups only: a host object's extra sets are left alone.
    std::vector<SetSlot> slots(groups.size());
    const Halvex::SceneItem item(bound->GetHostRef());
    Halvex::CRefArray existing;
    CollectPropertiesOfType(item, Halvex::hxCustomPropertyType, existing);
    for (const Halvex::CRef& set : existing.Items()) {
        const std::string name = VizText(Halvex::HXObject(set).GetName()).Buffer();
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (groups[g].setName == name) {
                // The first host set of a name is the one used; later ones of the same name leave
                // the slot alone. Since group names are unique, the search can stop at the first
                // match.
                if (!slots[g].set.IsValid()) slots[g].set = Halvex::CustomProperty(set);
                break;
            }
    }
    long long total = static_cast<long long>(slots.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const long long n = static_cast<long long>(groups[g].properties.size());
        // Each property counts once for a new set and n times for an existing one, where its
        // lookup may scan the parameters. Two groups of 10, one of them with an existing set, give
        // 2 + 100 + 10 = 112, below the threshold.
        total += slots[g].set.IsValid() ? n * n : n;
    }
    ProgressReporter& progress = ProgressReporter::Instance();
    const bool reportProgress = total > kProgressThreshold;
    if (reportProgress) {
        progress.SetMinimum(0, true);
        progress.SetMaximum(static_cast<int>(std::min<long long>(total, 2147483647)), true);
        progress.SetStatusText("Processing custom parameters...", true);
    }
    const int loadMode = Manager().GetOptionSets()->GetLoadMode();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SetSlot& slot = slots[g];
        if (!slot.set.IsValid()) {
            // In this mode no set is added: groups without a set on the object are dropped, while
            // those with one are still imported.
            if (loadMode == kExclusiveMerge) continue;
            slot.set = Halvex::CustomProperty(
                Halvex::SceneItem(item).AddProperty(L"Custom_parameter_list", false, HostText(groups[g].setName.c_str())));
            slot.created = true;
            if (!slot.set.IsValid()) continue;
        }
        ParameterImport importer(*bound, slot, CurrentTake(*bound));
        for (KVizProperty& property : groups[g].properties) {
            importer.Import(property);
            if (reportProgress) progress.Step();
        }
    }
}
