// The "Objects" section: dispatch by type word, models, property blocks; then "Relations" and
// "Connections", which tie the objects together by their full names.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "animation/kfcurve_node.h"
#include "animation/kviz_take_node.h"
#include "animation/kviz_take_node_container.h"
#include "core/object/kclass_registry.h"
#include "core/object/kviz_object_internal.h"
#include "core/object/kviz_property_data_type.h"
#include "core/object/kviz_sdk_manager_base.h"
#include "file/iviz_object.h"
#include "file/kviz_field_values.h"
#include "formats/viz/kviz_read_field.h"
#include "formats/viz/kviz_reader_viz.h"
#include "formats/viz/kviz_reader_viz6.h"
#include "io/kviz_stream_options.h"
#include "scene/kviz_camera.h"
#include "scene/kviz_camera_switcher.h"
#include "scene/kviz_deformer.h"
#include "scene/kviz_generic_node.h"
#include "scene/kviz_global_settings.h"
#include "scene/kviz_geometry_weighted_map.h"
#include "scene/kviz_light.h"
#include "scene/kviz_marker.h"
#include "scene/kviz_mesh.h"
#include "scene/kviz_node.h"
#include "scene/kviz_null.h"
#include "scene/kviz_nurb.h"
#include "scene/kviz_optical_reference.h"
#include "scene/kviz_patch.h"
#include "scene/kviz_scene.h"
#include "scene/kviz_scene_info.h"
#include "scene/kviz_skeleton.h"
#include "scene/kviz_texture.h"
#include "scene/kviz_trim_nurbs_surface.h"
#include "scene/kviz_video.h"
#include "scene/kviz_surface_material.h"
#include "animation/kfcurve.h"

namespace {

class FieldGuard {
public:
    FieldGuard(KViz& viz, bool begun) : mViz(viz), mBegun(begun) {}
    ~FieldGuard() {
        if (mEntered) mViz.FieldReadBlockEnd();
        if (mBegun) mViz.FieldReadEnd();
    }
    FieldGuard(const FieldGuard&) = delete;
    FieldGuard& operator=(const FieldGuard&) = delete;
    bool Enter() { return mEntered = mBegun && mViz.FieldReadBlockBegin(); }
    bool Begun() const { return mBegun; }

private:
    KViz& mViz;
    bool mBegun;
    bool mEntered = false;
};

KVizVec4 ReadVector3(KViz& viz, const char* name) {
    double v[3] = {0.0, 0.0, 0.0};
    if (viz.FieldReadBegin(name)) {
        for (double& value : v) value = viz.FieldReadDouble();
        viz.FieldReadEnd();
    }
    return KVizVec4(v[0], v[1], v[2], 0.0);
}

int ShadingMode(char letter) {
    static const char kLetters[] = "WFYTU";
    const char* at = letter ? std::strchr(kLetters, letter) : nullptr;
    return at ? static_cast<int>(at - kLetters) + 1 : 0;
}

int CullingType(std::string_view word) {
    if (word == "CullingOnCCW") return 1;
    if (word == "CullingOnCW") return 2;
    return 0;
}

bool SameIgnoringCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

KVizPropertyDataType ResolveDataType(KVizSdkManagerBase* manager, const char* word) {
    KVizPropertyDataType type = manager->FindPropertyDataType(word);
    return type.IsValid() ? type : GetPropertyDataTypeFromFileName(word);
}

}  // namespace

// ---- objects ------------------------------------------------------------------------------------

bool KVizReaderViz6::ReadObjects(KVizScene& scene, const std::vector<KString>& types) {
    KViz& viz = Viz();
    FieldGuard objects(viz, viz.FieldReadBegin("Objects"));
    if (!objects.Enter()) return true;
    for (const KString& type : types) {
        while (viz.FieldReadBegin(type.Buffer())) {
            const KString fullName(viz.FieldReadString());
            const KString subType(viz.FieldReadString());
            const KString name = KVizObject::StripNamePrefix(fullName);
            if (viz.FieldReadBlockBegin()) {
                ReadObject(scene, type, subType, name, fullName);
                viz.FieldReadBlockEnd();
            }
            viz.FieldReadEnd();
        }
    }
    return true;
}

void KVizReaderViz6::RecordObject(const KString& fullName, KVizObject* object) {
    mFile->RecordObjectReference(fullName.Buffer(), object->GetInternalObject());
}

KVizObject* KVizReaderViz6::LookUp(const char* fullName) {
    auto* internal = dynamic_cast<KVizObject_internal*>(mFile->FindObjectReference(fullName));
    return internal ? internal->GetVizObject() : nullptr;
}

KVizObject* KVizReaderViz6::CreateGenericObject(const KString& type, const KString& subType,
                                                const KString& name) {
    KVizSdkManagerBase* manager = GetSdkManager();
    KClassId classId = manager->FindClassIdByVizFileType(type.Buffer(), subType.Buffer());
    if (!classId.IsValid()) {
        const KString className = type + "_" + subType;
        classId = manager->RegisterClass(className.Buffer(), KVizTakeNodeContainer::ClassId,
                                         &KVizTakeNodeContainer::Allocate, type.Buffer(),
                                         subType.Buffer());
        if (!classId.IsValid()) {
            // Past the bound on such classes the object is skipped; a registration that ran
            // short of memory fails the read instead of losing the object quietly.
            if (KVizGetFileClassRecordCount() < kVizMaxFileClassRecords) throw std::bad_alloc();
            return nullptr;
        }
    }
    KVizObject* object = manager->CreateObject(classId, name.Buffer());
    if (!object) throw std::bad_alloc();
    return object;
}

bool KVizReaderViz6::ReadObject(KVizScene& scene, const KString& type, const KString& subType,
                                const KString& name, const KString& fullName) {
    if (IsViz5Reader() && !mInViz5Object) {
        // The older generation makes fewer kinds of objects; it hands back those it shares.
        mInViz5Object = true;
        const bool read =
            static_cast<KVizReaderViz*>(this)->ReadObjectViz5(scene, type, subType, name, fullName);
        mInViz5Object = false;
        return read;
    }
    KVizSdkManagerBase* manager = GetSdkManager();
    auto keep = [&](KVizObject* object) {
        if (!object) return;
        RecordObject(fullName, object);
        scene.ConnectSrcObject(object);
    };
    if (type == "SceneInfo") {
        scene.SetSceneInfo(ReadSceneInfo(subType));
    } else if (type == "Model") {
        KVizNode* node = KVizNode::Create(manager, name.Buffer());
        if (!node) throw std::bad_alloc();
        // The map keeps equal names: only memory refuses one.
        if (!mNodes.Insert(node->GetName(), node)) throw std::bad_alloc();
        ReadModel(*node, subType);
        keep(node);
    } else if (type == "Geometry" && subType == "Mesh") {
        KVizMesh* mesh = KVizMesh::Create(manager, name.Buffer());
        if (!mesh) throw std::bad_alloc();
        ReadMesh(*mesh);
        keep(mesh);
    } else if (ReadSurfaceOrDeformerObject(scene, type, subType, name, fullName)) {
        // Surfaces, curves, deformers and caches: read in their own file.
    } else if (type == "GenericNode") {
        KVizGenericNode* node = KVizGenericNode::Create(manager, name.Buffer());
        if (!node) throw std::bad_alloc();
        ReadProperties60(*node);
        node->SyncPropertiesFromInternal();
        keep(node);
    } else if (type == "GlobalSettings") {
        if (KVizObject* settings = scene.GetGlobalSettings()) {
            ReadProperties60(*settings);
        }
    } else if (type == "ControlSetPlug") {
        if (subType != "ControlSetPlug") return true;
        const int index = scene.CreateControlSetPlug(name.Buffer());
        KVizObject* plug = index < 0 ? nullptr : scene.GetControlSetPlug<KVizObject>(index);
        if (!plug) return true;
        ReadProperties60(*plug);
        plug->SyncPropertiesFromInternal();
        RecordObject(fullName, plug);
    } else if (type == "Pose") {
        ReadPoseObject(scene, subType, name);
    } else if (type == "Constraint" && ParseConstraintType(subType) != 0) {
        ReadConstraintObject(scene, subType, name, fullName);
    } else if (type == "Material") {
        keep(ReadMaterial(name, subType));
    } else if (type == "Texture") {
        KVizTexture* texture = KVizTexture::Create(manager, name.Buffer());
        if (!texture) throw std::bad_alloc();
        ReadTexture(*texture);
        keep(texture);
    } else if (type == "Video") {
        KVizVideo* video = KVizVideo::Create(manager, name.Buffer());
        if (!video) throw std::bad_alloc();
        // A clip without a file is kept all the same: textures may still name it.
        ReadVideo(*video);
        keep(video);
    } else {
        KVizObject* object = CreateGenericObject(type, subType, name);
        if (!object) return true;
        ReadProperties60(*object);
        keep(object);
    }
    return true;
}

// ---- models -------------------------------------------------------------------------------------

bool KVizReaderViz6::ReadModel(KVizNode& node, KString subType) {
    KViz& viz = Viz();
    if (subType.IsEmpty()) {
        subType = KString(node.GetName()) == "Camera Switcher" ? "CameraSwitcher" : "Mesh";
    }
    // Only a stated old version marks the model: a block without "Version" reads as a current
    // one.
    if (viz.FieldReadNamedInt("Version", 232) < 232) {
        node.SetLegacyModel(true);
    }
    node.SetVisibility(true);
    if (SameIgnoringCase(viz_read::NamedText(viz, "Hidden"), "True")) node.SetVisibility(false);
    node.SetShadingMode(0);
    node.SetShadingMode(ShadingMode(viz.FieldReadNamedChar("Shading", 0)));
    node.SetCulling(CullingType(viz_read::NamedText(viz, "Culling")));
    node.SetPostTargetRotation(ReadVector3(viz, "PostTargetRotation"));
    node.SetUpTargetRotation(ReadVector3(viz, "UpTargetRotation"));
    ReadModelAttribute(node, subType);
    if (!node.GetNodeAttribute()) mAwaitingAttribute.emplace_back(&node, node.GetPropertyCount());
    ReadProperties60(node);
    node.SyncPivotSetFromProperties();
    node.SetMultiLayer(viz.FieldReadNamedInt("MultiLayer", 1) != 0);
    node.SetMultiTake(viz.FieldReadNamedInt("MultiTake", 0));
    // A model without channels of its own leaves its default take to be built on first need:
    // built now, it would hold the same curves, and most nodes never need them.
    KVizTakeNode* defaults =
        viz.FieldReadGetCountOf("Channel") > 0 ? node.GetDefaultTakeNode() : nullptr;
    KFCurveNode* channels = defaults ? defaults->GetKFCurveNode() : nullptr;
    while (channels && KFCurveNode::RetrieveChannel(&viz, channels, false, true)) {
    }
    node.SyncPropertiesFromInternal();
    return true;
}

namespace {

// The skeleton's own fields: a "Properties" block with "Size" and "Color", the limb length and,
// for a limb node without that block, a model-level size in hundredths.
void ReadSkeletonFields(KViz& viz, KVizSkeleton& skeleton, int type) {
    if (type == KVizSkeleton::eLimb) {
        skeleton.SetLimbLength(viz.FieldReadNamedDouble("LimbLength", 1.0));
    }
    if (viz.FieldReadBegin("Properties")) {
        if (viz.FieldReadBlockBegin()) {
            if (viz.FieldReadGetCountOf("Size") > 0) {
                skeleton.SetSize(viz.FieldReadNamedDouble("Size", 0.0));
            }
            if (type != KVizSkeleton::eRoot && viz.FieldReadBegin("Color")) {
                const double r = viz.FieldReadDouble();
                const double g = viz.FieldReadDouble();
                const double b = viz.FieldReadDouble();
                viz.FieldReadEnd();
                skeleton.SetLimbNodeColor(KVizColorRGBA(r, g, b, 1.0));
            }
            viz.FieldReadBlockEnd();
        }
        viz.FieldReadEnd();
    } else if (type == KVizSkeleton::eLimbNode && viz.FieldReadGetCountOf("Size") > 0) {
        skeleton.SetSize(viz.FieldReadNamedDouble("Size", 0.0) * 100.0);
    }
}

}  // namespace

bool KVizReaderViz6::ReadModelAttribute(KVizNode& node, const KString& subType) {
    KVizSdkManagerBase* manager = GetSdkManager();
    KViz& viz = Viz();
    static const char* const kMarkers[] = {"Marker", "OpticalMarker", "IKEffector", "FKEffector"};
    static const char* const kSkeletons[] = {"Root", "Limb", "LimbNode", "Effector"};
    for (int i = 0; i < 4; ++i) {
        if (subType == kMarkers[i]) {
            KVizMarker* marker = KVizMarker::Create(manager, "");
            if (!marker) throw std::bad_alloc();
            marker->SetType(i);
            node.SetNodeAttribute(marker);
            ReadMarker(*marker);
            return true;
        }
        if (subType == kSkeletons[i]) {
            KVizSkeleton* skeleton = KVizSkeleton::Create(manager, "");
            if (!skeleton) throw std::bad_alloc();
            skeleton->SetSkeletonType(static_cast<KVizSkeleton::ESkeletonType>(i));
            if (i < 3) ReadSkeletonFields(viz, *skeleton, i);
            node.SetNodeAttribute(skeleton);
            return true;
        }
    }
    // Lights and switchers are read once attached (their defaults live in the node's curves);
    // the others before.
    if (subType == "Light") {
        KVizLight* light = KVizLight::Create(manager, "");
        if (!light) throw std::bad_alloc();
        node.SetNodeAttribute(light);
        ReadLight(*light);
        return true;
    }
    if (subType == "CameraSwitcher") {
        KVizCameraSwitcher* switcher = KVizCameraSwitcher::Create(manager, "");
        if (!switcher) throw std::bad_alloc();
        node.SetNodeAttribute(switcher);
        ReadCameraSwitcher(*switcher);
        return true;
    }
    KVizNodeAttribute* attribute = nullptr;
    if (subType == "Null") {
        KVizNull* null = KVizNull::Create(manager, "");
        if (!null) throw std::bad_alloc();
        ReadNull(*null);
        attribute = null;
    } else if (subType == "Nurb") {
        KVizNurb* nurb = KVizNurb::Create(manager, "");
        if (!nurb) throw std::bad_alloc();
        ReadNurb(*nurb);
        attribute = nurb;
    } else if (subType == "Patch") {
        KVizPatch* patch = KVizPatch::Create(manager, "");
        if (!patch) throw std::bad_alloc();
        ReadPatch(*patch);
        attribute = patch;
    } else if (subType == "Mesh") {
        KVizMesh* mesh = KVizMesh::Create(manager, "");
        if (!mesh) throw std::bad_alloc();
        ReadMesh(*mesh);
        attribute = mesh;
    } else if (subType == "Camera") {
        KVizCamera* camera = KVizCamera::Create(manager, "");
        if (!camera) throw std::bad_alloc();
        ReadCamera(*camera);
        attribute = camera;
    } else if (subType == "Optical") {
        attribute = KVizOpticalReference::Create(manager, "");
    }
    if (!attribute) return false;
    node.SetNodeAttribute(attribute);
    return true;
}

// ---- properties ---------------------------------------------------------------------------------

bool KVizReaderViz6::ReadProperties60(KVizObject& object) {
    KViz& viz = Viz();
    FieldGuard block(viz, viz.FieldReadBegin("Properties60"));
    if (!block.Begun()) return false;
    if (!block.Enter()) return true;
    auto* node = dynamic_cast<KVizNode*>(&object);
    KVizObject* attribute = node ? node->GetNodeAttribute() : nullptr;
    const int field = viz.FieldReadGetIndexOf("Property");
    const int count = viz.FieldReadGetCountOf("Property");
    int hint = 0;
    const int builtIns = count > 0 && mBuiltIns.Take(object) ? mBuiltIns.Count() : -1;
    if (builtIns >= 0) mEntryAnswers.Begin(mBuiltIns.Taken(), KVizDataTypeMapCount());
    for (int i = 0; i < count; ++i) {
        if (!viz.FieldReadBeginAt(field, i)) continue;
        ReadPropertyEntry(object, attribute, hint, builtIns, i);
        viz.FieldReadEnd();
    }
    return true;
}

KVizReaderViz6::EntryAnswer KVizReaderViz6::AnswerEntry(const KVizObject& object,
                                                        std::string_view name,
                                                        std::string_view typeWord, int hint,
                                                        int builtIns, bool& keep) {
    EntryAnswer answer;
    answer.type = ResolveTypeWord(typeWord);
    answer.typeCode = answer.type.IsValid() ? answer.type.GetType() : -1;
    const int count = object.GetPropertyCount();
    keep = false;
    // While the object lists its built-ins alone, each name has one place or none.
    const bool placed = builtIns >= 0 && count == builtIns;
    if (placed) answer.place = mBuiltIns.Find(name);
    if (!placed || answer.place == KVizBuiltInPlaces::kShared) {
        answer.place = object.FindPropertyIndexFrom(name.data(), hint, count);
    } else {
        keep = true;
    }
    // While the object lists its built-ins alone, the places know the mirror slot of each.
    if (placed && answer.place >= 0) answer.slot = mBuiltIns.SlotAt(answer.place);
    return answer;
}

void KVizReaderViz6::ReadPropertyEntry(KVizObject& object, KVizObject* attribute, int& hint,
                                       int builtIns, int entry) {
    KViz& viz = Viz();
    const auto index = static_cast<std::size_t>(entry);
    const int count = object.GetPropertyCount();
    const bool placed = builtIns >= 0 && count == builtIns;
    // The objects of a class list the same entries in the same order: an entry listed as the one
    // at its index in the last block of the layout answers as that one did. The name's bytes may
    // be taken by the next text read: an entry named as the kept one goes on with the kept copy
    // of its name, any other with a copy of its own. The type word and the flags are used at
    // once, straight from the record's bytes.
    // The three texts are read through the entry's values, taken once, then the position is
    // handed back past them for the value.
    KVizFieldValues* values = viz.FieldReadGetValues();
    int at = values ? values->GetValuePosition() : 0;
    auto nextText = [&](std::size_t& length) {
        length = 0;
        return values ? values->GetStringView(at++, length) : "";
    };
    std::size_t length = 0;
    const char* text = nextText(length);
    auto* kept = placed ? mEntryAnswers.FindNamed(index, {text, length}) : nullptr;
    if (!kept) mEntryName.assign(text, length);
    const std::string_view name = kept ? kept->Name() : mEntryName;
    text = nextText(length);
    const std::string_view typeWord(text, length);
    // The type word is compared before the next text is read, which may take the place of its
    // bytes.
    EntryAnswer* known = kept ? kept->AnswerFor(typeWord) : nullptr;
    EntryAnswer fresh;
    if (!known) {
        bool keep = false;
        fresh = AnswerEntry(object, name, typeWord, hint, builtIns, keep);
        if (keep) known = mEntryAnswers.Keep(index, name, typeWord, fresh);
    }
    const EntryAnswer& answer = known ? *known : fresh;
    const KVizPropertyDataType& type = answer.type;
    const bool valued = typeWord != "Action" && typeWord != "event";
    text = nextText(length);
    if (values) values->SetValuePosition(at);
    // Most properties of a file have no flags, the others a letter or three: one walk over them
    // costs less than a search for each letter.
    const bool flagless = length == 0;
    bool animatable = false;
    bool user = false;
    bool animated = false;
    for (std::size_t i = 0; i < length; ++i) {
        animatable |= text[i] == 'A';
        user |= text[i] == 'U';
        animated |= text[i] == '+';
    }
    const int found = answer.place;
    // A file lists an object's properties in the object's order, some left out: the next one is
    // looked for from the place after this one.
    if (found >= 0) hint = found + 1 >= count ? 0 : found + 1;
    if (found >= 0 && flagless) {
        const int slot = answer.slot;
        // Most built-in properties of a file hold what they hold on a new object: they are left
        // unmade.
        if (ReadUnmadePropertyValue(object, found, slot, answer.typeCode)) return;
        // Nor are links without flags, which a file gives no value: made, they would be set to
        // what they hold.
        if (slot >= 0 && LeavesUnmadeLinkAsIs(object, slot, known)) return;
    } else if (found >= 0 && valued && !user && answer.slot >= 0) {
        // Animatable built-ins are written with their flags, which a new object's often has
        // already: such an entry holding the value the built-in holds changes nothing either.
        // User properties carry more than a value.
        const int flags =
            (animatable ? KVizProperty::eAnimatable : 0) | (animated ? KVizProperty::eAnimated : 0);
        if (LeavesUnmadeFlaggedAsIs(object, answer.slot, flags)) return;
    }
    KVizProperty property = found >= 0 ? object.GetProperty(found) : KVizInvalidProperty();
    if (!property.IsValid() && attribute) {
        property = attribute->FindPropertyFrom(name.data(), hint, attribute->GetPropertyCount());
    }
    if (!property.IsValid()) {
        if (!type.IsValid()) {
            Warn("a property of an unknown type was skipped");
            return;
        }
        property = KVizProperty::Create(&object, name.data(), type, "", true);
        if (!property.IsValid()) return;
    }
    property.ModifyFlag(KVizProperty::eAnimatable, animatable);
    property.ModifyFlag(KVizProperty::eUser, user);
    property.ModifyFlag(KVizProperty::eAnimated, animated);
    if (valued) ReadPropertyValue(property);
    if (user) ReadUserExtras(property);
}

KVizPropertyDataType KVizReaderViz6::ResolveTypeWord(std::string_view word) {
    // A file names a dozen types over and over: the table is searched for each word once, and a
    // word met before is found again by its length and three of its letters.
    const int types = KVizDataTypeMapCount();
    if (types != mTypeWordsFor) {
        mTypeWords.clear();
        mTypeWordPlaces.fill(0);
        mTypeWordsFor = types;
    }
    std::size_t bucket = word.size();
    if (!word.empty()) {
        for (const char letter : {word.front(), word[word.size() / 2], word.back()}) {
            bucket = bucket * 31u + static_cast<unsigned char>(letter);
        }
    }
    bucket &= mTypeWordPlaces.size() - 1;
    const std::size_t last = mTypeWordPlaces[bucket];
    if (last > 0 && mTypeWords[last - 1].first == word) return mTypeWords[last - 1].second;
    for (std::size_t i = 0; i < mTypeWords.size(); ++i) {
        if (mTypeWords[i].first == word) {
            mTypeWordPlaces[bucket] = static_cast<unsigned char>(i + 1);
            return mTypeWords[i].second;
        }
    }
    const std::string copy(word);
    const KVizPropertyDataType type = ResolveDataType(GetSdkManager(), copy.c_str());
    // Only so many words are kept: a file of made-up types must not make each search longer.
    constexpr std::size_t kKeptWords = 64;
    if (type.IsValid() && mTypeWords.size() < kKeptWords) {
        mTypeWords.emplace_back(copy, type);
        mTypeWordPlaces[bucket] = static_cast<unsigned char>(mTypeWords.size());
    }
    return type;
}

void KVizReaderViz6::ReadPropertyValue(KVizProperty& property) {
    KViz& viz = Viz();
    const int valueType = property.GetPropertyDataType().GetType();
    switch (valueType) {
        case eVizValueBool: {
            const bool value = viz.FieldReadInt() != 0;
            property.Set(&value, valueType);
            return;
        }
        case eVizValueInteger:
        case eVizValueEnum: {
            const int value = viz.FieldReadInt();
            property.Set(&value, valueType);
            return;
        }
        case eVizValueFloat: {
            const float value = viz.FieldReadFloat();
            property.Set(&value, valueType);
            return;
        }
        case eVizValueDouble: {
            const double value = viz.FieldReadDouble();
            property.Set(&value, valueType);
            return;
        }
        case eVizValueDouble3:
        case eVizValueDouble4:
        case eVizValueDouble44: {
            double values[16] = {};
            const int n = valueType == eVizValueDouble3 ? 3 : valueType == eVizValueDouble4 ? 4 : 16;
            for (int i = 0; i < n; ++i) values[i] = viz.FieldReadDouble();
            if (valueType == eVizValueDouble44) {
                KgeMatrix matrix;
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) matrix[r][c] = values[r * 4 + c];
                }
                property.Set(&matrix, valueType);
            } else {
                property.Set(values, valueType);
            }
            return;
        }
        case eVizValueString: {
            const KString value(viz.FieldReadString());
            property.Set(&value, valueType);
            return;
        }
        case eVizValueTime: {
            const KTime value = viz.FieldReadTime();
            property.Set(&value, valueType);
            return;
        }
        default:
            return;
    }
}

void KVizReaderViz6::ReadUserExtras(KVizProperty& property) {
    KViz& viz = Viz();
    switch (property.GetPropertyType()) {
        case KVizProperty::eBool:
        case KVizProperty::eReal:
            property.SetMinLimit(viz.FieldReadDouble());
            property.SetMaxLimit(viz.FieldReadDouble());
            return;
        // Integer limits are written as integers: a binary file holds them as such.
        case KVizProperty::eInteger:
            property.SetMinLimit(viz.FieldReadInt());
            property.SetMaxLimit(viz.FieldReadInt());
            return;
        case KVizProperty::eList: {
            const int value = property.GetInt();
            const KString items(viz.FieldReadString());
            int start = 0;
            for (;;) {
                const int separator = items.Find('~', start);
                if (separator < 0) {
                    // A final '~' closes the last item rather than opening an empty one.
                    if (start < static_cast<int>(items.GetLen()) || start == 0) {
                        property.AddEnumValue(items.Mid(start).Buffer());
                    }
                    break;
                }
                property.AddEnumValue(items.Mid(start, separator - start).Buffer());
                start = separator + 1;
            }
            property.Set(&value, eVizValueEnum);
            return;
        }
        default:
            return;
    }
}

// ---- relations and connections ------------------------------------------------------------------

bool KVizReaderViz6::ReadRelations(KVizScene& scene) {
    KViz& viz = Viz();
    FieldGuard relations(viz, viz.FieldReadBegin("Relations"));
    if (!relations.Enter()) return true;
    while (viz.FieldReadBegin("Constraint")) {
        const KString fullName(viz.FieldReadString());
        if (KVizObject* object = LookUp(fullName.Buffer())) {
            // Moved to the end of the scene's sources: constraints come in this section's order.
            scene.DisconnectSrcObject(object);
            scene.ConnectSrcObject(object);
        }
        viz.FieldReadEnd();
    }
    return true;
}

void KVizReaderViz6::RedirectToNodeAttribute(KVizObject* source, KVizObject*& destination) {
    auto* node = dynamic_cast<KVizNode*>(destination);
    if (!source || !node) return;
    if (dynamic_cast<KVizDeformer*>(source) || dynamic_cast<KVizGeometryWeightedMap*>(source) ||
        (dynamic_cast<KVizTexture*>(source) && node->GetLight())) {
        destination = node->GetSrcObject(KVizNodeAttribute::ClassId, 0);
    }
}

void KVizReaderViz6::AdoptAttributeProperties(KVizNode& node, KVizObject& attribute) {
    const auto awaiting =
        std::find_if(mAwaitingAttribute.begin(), mAwaitingAttribute.end(),
                     [&](const std::pair<const KVizNode*, int>& entry) { return entry.first == &node; });
    if (awaiting == mAwaitingAttribute.end()) return;
    const int first = awaiting->second;
    mAwaitingAttribute.erase(awaiting);
    // The writer puts the attribute's properties in the model's block; read before the geometry
    // was connected, they landed on the node as new properties and would be written twice.
    for (int i = node.GetPropertyCount() - 1; i >= first; --i) {
        KVizProperty made = node.GetProperty(i);
        if (!made.IsValid() || made.GetFlag(KVizProperty::eUser)) continue;
        KVizProperty own = attribute.FindProperty(made.GetName().Buffer(), true);
        if (!own.IsValid() || !own.CopyValue(made)) continue;
        own.ModifyFlag(KVizProperty::eAnimatable, made.GetFlag(KVizProperty::eAnimatable));
        own.ModifyFlag(KVizProperty::eAnimated, made.GetFlag(KVizProperty::eAnimated));
        made.Destroy();
    }
}

bool KVizReaderViz6::ReadConnections() {
    KViz& viz = Viz();
    FieldGuard connections(viz, viz.FieldReadBegin("Connections"));
    if (!connections.Enter()) return true;
    while (viz.FieldReadBegin("Connect")) {
        // Compared in place, before the next text is read.
        std::size_t length = 0;
        const char* text = viz.FieldReadStringView(length);
        const std::string_view kind(text, length);
        if (kind == "OO") {
            KVizObject* source = LookUp(viz.FieldReadString());
            KVizObject* destination = LookUp(viz.FieldReadString());
            auto* child = dynamic_cast<KVizNode*>(source);
            // Older files connect as written: their deformers and gobos name the attribute. A
            // model, the most common source, is none of those.
            if (!IsViz5Reader() && !child) RedirectToNodeAttribute(source, destination);
            auto* parent = dynamic_cast<KVizNode*>(destination);
            if (child && parent) {
                // A node may not become its own ancestor: AddChild refuses that at a cost of
                // about the shorter of the parent's depth and the child's subtree, so a deep
                // chain read in either order stays linear.
                if (!parent->IsConnectedTo(child) && !parent->AddChild(child)) {
                    Warn("a connection that would make a model its own ancestor was refused");
                }
                source = nullptr;
            }
            if (source && destination && source != destination &&
                !destination->IsConnectedTo(source)) {
                destination->ConnectSrcObject(source);
                auto* node = dynamic_cast<KVizNode*>(destination);
                if (node && node->GetNodeAttribute() == source) {
                    AdoptAttributeProperties(*node, *source);
                }
            }
        } else if (kind == "PO") {
            KVizObject* owner = LookUp(viz.FieldReadString());
            KVizProperty property;
            if (owner) property = owner->FindProperty(viz.FieldReadString(), true);
            KVizObject* destination = LookUp(viz.FieldReadString());
            (void)destination;
            // A property as a source of an object is not part of the object model here.
            (void)property;
        } else if (kind == "OP") {
            KVizObject* source = LookUp(viz.FieldReadString());
            KVizObject* owner = LookUp(viz.FieldReadString());
            KVizProperty property;
            if (owner) property = owner->FindProperty(viz.FieldReadString(), true);
            if (source && property.IsValid() && property.GetSrcObject() != source) {
                bool connected = false;
                for (int i = 0; i < property.GetSrcObjectCount() && !connected; ++i) {
                    connected = property.GetSrcObject(KClassId(), i) == source;
                }
                if (!connected) property.ConnectSrcObject(source);
            }
        }
        viz.FieldReadEnd();
    }
    return true;
}

// ---- fix-ups after the whole file -----------------------------------------------------------

void KVizReaderViz6::RemapCameraSwitcherIndices(KVizScene& scene) {
    KVizNode* node = scene.GetCameraSwitcherNode();
    KVizCameraSwitcher* switcher = node ? node->GetCameraSwitcher() : nullptr;
    const int names = switcher ? switcher->GetCameraNameCount() : 0;
    if (names == 0) return;
    KArrayTemplate<KVizNode*> cameras;
    scene.FillNodeArray(cameras, KVizNodeAttribute::eCamera, true);
    // The file counts cameras in the switcher's own list, the scene in its camera nodes; both
    // from 1. -1: no camera of that name.
    std::vector<int> map(static_cast<std::size_t>(names) + 1, -1);
    for (int k = 0; k < names; ++k) {
        const KString name(switcher->GetCameraName(k));
        for (int c = 0; c < cameras.GetCount(); ++c) {
            if (name == cameras[c]->GetName()) {
                map[static_cast<std::size_t>(k) + 1] = c + 1;
                break;
            }
        }
    }
    auto remap = [&](float value) {
        const double whole = static_cast<double>(value);
        if (!(whole >= 1.0 && whole < names + 1.0)) return value;
        const int mapped = map[static_cast<std::size_t>(whole)];
        return mapped == -1 ? value : static_cast<float>(mapped);
    };
    for (int t = 0; t < node->GetTakeNodeCount(); ++t) {
        KVizTakeNode* take = node->GetTakeNode(t);
        KFCurve* curve = take ? take->GetCameraIndexCurve() : nullptr;
        if (!curve) continue;
        curve->SetDefaultValue(remap(curve->GetDefaultValue()));
        for (int k = 0; k < curve->GetKeyCount(); ++k) {
            curve->SetKeyValue(k, remap(curve->GetKeyValue(k)));
        }
    }
}

void KVizReaderViz6::RebuildTrimSurfaceRegions(KVizScene& scene) {
    const int count = scene.GetSrcObjectCount(KVizTrimNurbsSurface::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* surface =
            dynamic_cast<KVizTrimNurbsSurface*>(scene.GetSrcObject(KVizTrimNurbsSurface::ClassId, i));
        if (surface) surface->RebuildRegions();
    }
}
