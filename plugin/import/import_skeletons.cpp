// Skeletons of the file made into the host's chains: a chain root, bones each pointing along its
// X axis to the next, and an effector. Normalisation rewrites the skeleton attributes into that
// shape before any host object exists; the chain builder then groups them into chain records
// and creates one host chain per record. What does not fit becomes host nulls.
#include <cmath>
#include <utility>
#include <vector>

#include "core/object/kviz_user_notification.h"
#include "plugin/converters/geometry_converter.h"
#include "plugin/converters/host_names.h"
#include "plugin/converters/plugin_node.h"
#include "plugin/import/import_converter.h"
#include "scene/kviz_node.h"
#include "scene/kviz_skeleton.h"

namespace {

constexpr double kZeroLength = 1e-5;
constexpr double kOffAxis = 1e-4;
// Marks the bones made by InsertFirstBone. NormalizeSkeletonNode stops at a name that carries it,
// so a skeleton that is normalised again gets no second inserted bone there.
const char* const kInsertedBoneSuffix = "_crnsfx";

// Classes of nodes for the normalisation.
enum SkeletonClass { kOther = 0, kPlain = 1, kRoot = 2, kLimb = 3, kEffector = 4 };

PluginNode* AsPluginNode(KVizNode* node) { return dynamic_cast<PluginNode*>(node); }

KVizSkeleton* SkeletonOf(const KVizNode* node) { return node ? node->GetSkeleton() : nullptr; }

bool HasSkeletonType(const KVizNode* node, KVizSkeleton::ESkeletonType type) {
    const KVizSkeleton* skeleton = SkeletonOf(node);
    return skeleton && skeleton->GetSkeletonType() == type;
}

bool IsLimb(const KVizNode* node) {
    return HasSkeletonType(node, KVizSkeleton::eLimb) || HasSkeletonType(node, KVizSkeleton::eLimbNode);
}

KVizVec4 LocalTranslation(const KVizNode* node) {
    KVizVec4 t;
    node->GetLclTranslation(t);
    return t;
}

double Length(const KVizVec4& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

KVizAffineMatrix LocalMatrix(const KVizNode* node) {
    KVizVec4 t, r, s;
    node->GetLclTranslation(t);
    node->GetLclRotation(r);
    node->GetLclScaling(s);
    KVizAffineMatrix m;
    m.SetTRS(t, r, s);
    return m;
}

std::vector<KVizNode*> ChildrenOf(const KVizNode* node) {
    std::vector<KVizNode*> children;
    for (int i = 0; i < node->GetChildCount(); ++i) children.push_back(node->GetChild(i));
    return children;
}

Halvex::MATH::CVector3 HostPoint(const KVizVec4& v) { return Halvex::MATH::CVector3(v[0], v[1], v[2]); }

Halvex::CString HostNameOf(const KVizNode* node) { return HostText(HostNameFromVizName(KString(node->GetName()))); }

// The node stands for the host object: bound, typed with the active scene, converted as
// geometry, visible as the file says.
void BindChainElement(KVizSdkManager* manager, PluginNode* node, const Halvex::CRef& object) {
    node->SetHostRef(object, false);
    node->SetHostObject(Halvex::Application().GetActiveProject().GetActiveScene());
    (new GeometryConverter(manager, node))->SetVisibility(object, node->GetVisibility());
}

}  // namespace

// With a root each entry of bones counts. Without one the first bone stands in for the root, and
// an effector adds one: three bones give 3 with a root, 3 with only an effector and 2 with
// neither.
int ChainRecord::GetBoneCount() const {
    const int bones = static_cast<int>(this->bones.size());
    return root ? bones : bones - 1 + (effector ? 1 : 0);
}

// Index -1 is the start of the chain, 0 to n - 1 its bones and n its end, where n is GetBoneCount.
// For a root, two bones and an effector these are -1, then 0 and 1, then 2. Without an effector
// the end is the last bone again. Outside that range the result is null, which callers test for.
PluginNode* ChainRecord::GetElement(int index) const {
    const int n = GetBoneCount();
    if (index == -1) return root ? root : (bones.empty() ? nullptr : bones.front());
    if (index >= 0 && index < n) return index < static_cast<int>(bones.size()) ? bones[static_cast<std::size_t>(index)] : nullptr;
    if (index == n) return effector ? effector : (bones.empty() ? nullptr : bones.back());
    return nullptr;
}

// Kind 0 is a chain the host can take as it stands: the first bone sits on the root and each later
// one lies along positive X. Kind 1 is the same shape with a first bone the plugin inserted, and
// kind 2 is everything else. CreateHostChainOf marks the elements of kinds 1 and 2 as remapped.
void ChainRecord::GetLayoutKind(int& kind) const {
    kind = 2;
    if (!root || bones.empty()) return;
    if (Length(LocalTranslation(bones.front())) >= kZeroLength) return;
    for (std::size_t i = 1; i < bones.size(); ++i) {
        const KVizVec4 t = LocalTranslation(bones[i]);
        // A bone at (5, 0, 0) passes; one at (-5, 0, 0) or (5, 0.1, 0) leaves the kind at 2. The
        // test on X is written as a negation so that a NaN fails it too.
        if (std::abs(t[1]) > kOffAxis || std::abs(t[2]) > kOffAxis || !(t[0] > 0.0)) return;
    }
    kind = bones.front()->IsCreatedByPlugin() ? 1 : 0;
}

bool ImportConverter::IsChainRoot(KVizNode* node) {
    int count = 0;
    if (HasSkeletonType(node, KVizSkeleton::eRoot))
        for (int i = 0; i < node->GetChildCount(); ++i) count += IsLimb(node->GetChild(i)) ? 1 : 0;
    // When the file's effectors are kept, a second limb is allowed beside the first bone, because
    // IsChainEffector then looks for the effector directly under the root.
    return OptionOn(ImportOption::kKeepHalvexEffectors) ? count == 1 || count == 2 : count == 1;
}

// A node typed as an effector is one at once. Any other skeleton node has to be found by its
// place: under a limb, or under the chain root when effectors are kept, with no limb or effector
// among its own children.
bool ImportConverter::IsChainEffector(KVizNode* node) {
    if (HasSkeletonType(node, KVizSkeleton::eEffector)) return true;
    if (!SkeletonOf(node)) return false;
    KVizNode* parent = node->GetParent();
    bool candidate = false;
    if (!OptionOn(ImportOption::kKeepHalvexEffectors)) {
        candidate = IsLimb(parent);
    } else {
        candidate = parent && IsChainRoot(parent);
        const KVizVec4 t = LocalTranslation(node);
        // A limb exactly on the root is the chain's first bone, not its effector.
        if (candidate && IsLimb(node) && t[0] == 0.0 && t[1] == 0.0 && t[2] == 0.0) candidate = false;
    }
    for (int i = 0; candidate && i < node->GetChildCount(); ++i) {
        KVizNode* child = node->GetChild(i);
        if (IsLimb(child) || HasSkeletonType(child, KVizSkeleton::eEffector)) candidate = false;
    }
    return candidate;
}

void ImportConverter::NormalizeSkeleton(KVizNode* root, bool zeroFirst) {
    // Each node's children take on what the node's normalisation left in zeroFirst.
    std::vector<std::pair<KVizNode*, bool>> pending{{root, zeroFirst}};
    while (!pending.empty()) {
        auto [node, first] = pending.back();
        pending.pop_back();
        // A false result leaves out the whole subtree. Otherwise first now holds what the node
        // left in it, and that value goes to its children.
        if (!node || !NormalizeSkeletonNode(node, first)) continue;
        // The children present now: a first bone inserted above one of them must not make the
        // walk skip its next sibling.
        const std::vector<KVizNode*> children = ChildrenOf(node);
        // Pushed in reverse so that the first child is popped first. Parents are handled before
        // their children, which NormalizeSkeletonNode relies on when it classifies the parent.
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.emplace_back(*child, first);
    }
}

// Rewrites one node's attribute from the classes of its parent, itself and its children. The
// parent has already been rewritten while the children still have the file's types, so a decision
// made here carries down the tree: a limb turned into a root makes its child limb a first bone.
// The result is false only at an inserted bone.
bool ImportConverter::NormalizeSkeletonNode(KVizNode* node, bool& zeroFirst) {
    if (HostNameFromVizName(KString(node->GetName())).Find(kInsertedBoneSuffix) >= 1) return false;
    // A limb counts as an effector only while zeroFirst is set. The classes and counts below are
    // all taken before this node changes zeroFirst.
    auto classOf = [this, &zeroFirst](KVizNode* x) -> int {
        if (!x) return kOther;
        if (!x->GetNodeAttribute()) return kPlain;
        const KVizSkeleton* skeleton = x->GetSkeleton();
        if (!skeleton) return kOther;
        switch (skeleton->GetSkeletonType()) {
            case KVizSkeleton::eRoot: return IsChainEffector(x) ? kEffector : kRoot;
            case KVizSkeleton::eLimb:
            case KVizSkeleton::eLimbNode: return zeroFirst && IsChainEffector(x) ? kEffector : kLimb;
            case KVizSkeleton::eEffector: return kEffector;
        }
        return kOther;
    };
    KVizNode* parent = node->GetParent();
    const int cp = classOf(parent), cn = classOf(node);
    int counts[5] = {0, 0, 0, 0, 0};
    for (KVizNode* child : ChildrenOf(node)) ++counts[classOf(child)];
    const int n2 = counts[kRoot], n3 = counts[kLimb], n4 = counts[kEffector];
    const int total = counts[kPlain] + n2 + n3 + n4;
    PluginNode* self = AsPluginNode(node);
    if (self) self->SetEffector(false);
    auto make = [&](KVizSkeleton::ESkeletonType type) {
        KVizSkeleton* skeleton = mManager->CreateKVizSkeleton();
        if (skeleton) skeleton->SetSkeletonType(type);
        node->SetNodeAttribute(skeleton);
    };
    // A node without an attribute is classed as plain, so limbs below it may start chains of their
    // own.
    auto drop = [&] { node->SetNodeAttribute(nullptr); };
    auto becomeEffector = [&] {
        make(KVizSkeleton::eEffector);
        if (self) {
            self->SetEffector(true);
            self->SetFileParent(AsPluginNode(parent));
        }
    };
    const double length = Length(LocalTranslation(node));
    if (cn == kRoot) {
        // A root with two limbs becomes plain, and each of the limbs can then become the root of a
        // separate chain.
        if (n3 != 1) drop();
    } else if (cn == kEffector) {
        node->GetSkeleton()->SetSkeletonType(KVizSkeleton::eEffector);
        if (self) {
            self->SetEffector(true);
            self->SetFileParent(AsPluginNode(parent));
        }
    } else if (cn == kLimb && (cp == kOther || cp == kPlain)) {
        // A limb with no skeleton above it becomes a root when exactly one limb or exactly one
        // effector follows.
        if (n3 == 1 || n4 == 1)
            make(KVizSkeleton::eRoot);
        else
            drop();
    } else if (cn == kLimb && cp == kRoot) {
        if (n3 > 1) {
            drop();
        } else {
            // A limb already on the root serves as the first bone. One at (5, 0, 0) gets an
            // inserted bone above it, so that the stretch from the root to it is a bone as well.
            zeroFirst = length <= kZeroLength;
            if (!zeroFirst) InsertFirstBone(node, parent);
            // The parent was read before the insertion, so the file parent recorded here is the
            // chain root and not the inserted bone.
            if (n2 + n3 + n4 == 0) becomeEffector();
        }
    } else if (cn == kLimb && cp == kLimb) {
        // One limb below means the chain goes on. A bone of no length cannot point at anything, so
        // it loses its attribute and the chain breaks there.
        if (n3 == 1) {
            if (length < kZeroLength) drop();
        } else if (total == 0 || n4 == 0) {
            // Where the chain forks or stops without an effector, this limb becomes the effector.
            // Limb children then find an effector as their parent and are handled by the next
            // case.
            becomeEffector();
        }
    } else if (cn == kLimb && cp == kEffector) {
        // Below an effector a limb with skeleton children starts a new chain, and one without any
        // is no longer a skeleton.
        if (n2 + n3 + n4 == 0)
            drop();
        else
            make(KVizSkeleton::eRoot);
    }
    return true;
}

// Puts a new limb between the parent and the node. If the node cannot be created, the tree stays
// as it was.
void ImportConverter::InsertFirstBone(KVizNode* node, KVizNode* parent) {
    const KString name = HostNameFromVizName(KString(parent->GetName())) + kInsertedBoneSuffix;
    PluginNode* bone = NewPluginNode(name.Buffer());
    if (!bone) return;
    // GetLayoutKind tells kind 1 from kind 0 by this flag.
    bone->SetCreatedByPlugin(true);
    new GeometryConverter(mManager.get(), bone);
    KVizSkeleton* skeleton = mManager->CreateKVizSkeleton();
    if (skeleton) skeleton->SetSkeletonType(KVizSkeleton::eLimbNode);
    bone->SetNodeAttribute(skeleton);
    bone->AddChild(node);
    parent->AddChild(bone);
}

int ImportConverter::BuildChain(std::vector<ChainRecord>& records, int index, KVizNode* node) {
    // A chain may have any number of bones: the elements whose children are still to be tried
    // are kept on a stack of their own. An element's result is 1 once its chain has found its
    // effector, 2 for a bone that ended without one, 0 for a root without bones, -1 for a node
    // that is no chain element.
    struct Element {
        PluginNode* node;
        int record;
        bool root;
        // Index of the next child to try, so that the search resumes after a child's subtree is
        // done.
        int next;
        int result;
    };
    constexpr int kPending = 3;
    std::vector<Element> elements;
    // The element's own part; kPending when its children are to be tried.
    auto start = [&](int record, KVizNode* candidate) {
        PluginNode* x = AsPluginNode(candidate);
        const bool known = record >= 0 && record < static_cast<int>(records.size());
        // This test has to come before the one for roots: a childless node typed as a root below a
        // bone passes both, and there it ends the chain.
        if (x && known && IsChainEffector(x)) {
            ChainRecord& chain = records[static_cast<std::size_t>(record)];
            chain.effector = x;
            if (KVizSkeleton* skeleton = x->GetSkeleton()) skeleton->SetSkeletonType(KVizSkeleton::eEffector);
            // CreateHostChainOf works the code out again from the finished record.
            if (chain.bones.empty())
                chain.code = chain.root ? '2' : '1';
            else
                chain.code = chain.GetBoneCount() >= 2 ? '3' : '4';
            x->SetEffector(true);
            return 1;
        }
        // Only the starting node opens a record here. The filter on children below lets a root
        // through only where it ends the chain, and that case has returned above.
        if (x && (IsChainRoot(x) || HasSkeletonType(x, KVizSkeleton::eRoot))) {
            ChainRecord chain;
            chain.root = x;
            records.push_back(chain);
            elements.push_back({x, static_cast<int>(records.size()) - 1, true, 0, 0});
            return kPending;
        }
        // A limb needs a record to go into. With an empty list, as CreateHostChain passes it, a
        // limb as the starting node gives -1.
        if (!x || !IsLimb(x) || !known) return -1;
        records[static_cast<std::size_t>(record)].bones.push_back(x);
        elements.push_back({x, record, false, 0, 2});
        return kPending;
    };
    int result = start(index, node);
    while (!elements.empty()) {
        Element& top = elements.back();
        // An effector found below ends the search through the remaining children. For a root, one
        // bone and an effector, the effector's 1 goes to the bone, from the bone to the root, and
        // is returned.
        if (top.result == 1 || top.next >= top.node->GetChildCount()) {
            result = top.result;
            elements.pop_back();
            if (!elements.empty()) elements.back().result = result;
            continue;
        }
        KVizNode* child = top.node->GetChild(top.next++);
        // A root tries each child that is not itself a root, a bone only limbs and effectors.
        // Anything else hanging on a bone, such as a mesh, leaves the result alone.
        const bool tried = top.root ? !(IsChainRoot(child) || HasSkeletonType(child, KVizSkeleton::eRoot))
                                    : IsLimb(child) || IsChainEffector(child);
        if (!tried) continue;
        const int record = top.record;
        // top is not used past here: start may grow the stack.
        if (const int done = start(record, child); done != kPending) elements.back().result = done;
    }
    return result;
}

void ImportConverter::CreateHostChain(PluginNode* node) {
    if (OptionOn(ImportOption::kSkeletonsAsNulls)) {
        CreateHostNull(node);
        return;
    }
    new GeometryConverter(mManager.get(), node);
    // CreateHostChainOf leaves this flag on the end element of a remapped chain, so nothing more
    // is made when that node comes here later.
    if (node->IsZeroLengthBone()) return;
    std::vector<ChainRecord> records;
    const int rc = BuildChain(records, 0, node);
    // Only a chain that reached its effector becomes a host chain. Otherwise the user is told, and
    // the root and the bones collected so far become nulls, from the top down.
    if (rc != 1) {
        if (KVizUserNotification* notification = Notification()) notification->AddDetail(kMessageNonConventionalChain, KString(node->GetName()));
        if (rc == -1 || records.empty()) {
            CreateHostNull(node);
            return;
        }
        const ChainRecord& first = records.front();
        CreateHostNull(first.root);
        for (int i = 0; i < first.GetBoneCount(); ++i)
            if (PluginNode* bone = first.GetElement(i)) CreateHostNull(bone);
        return;
    }
    for (ChainRecord& record : records) CreateHostChainOf(record);
}

void ImportConverter::CreateHostChainOf(ChainRecord& record) {
    const int bones = static_cast<int>(record.bones.size());
    if (bones == 0 && record.effector) record.code = '2';
    else if (bones >= 2) record.code = record.effector ? '3' : '5';
    else if (bones == 1) record.code = '4';
    if (record.code == '0') {
        if (PluginNode* root = record.GetElement(-1)) CreateHostNull(root);
        return;
    }
    int kind = 2;
    record.GetLayoutKind(kind);
    const int count = record.GetBoneCount();
    PluginNode* first = record.GetElement(-1);
    PluginNode* fileParent = AsPluginNode(first->GetParent());
    // A file parent without a host object puts the chain under the scene root.
    Halvex::X3DObject hostParent(fileParent && fileParent->HasHostObject() ? fileParent->GetHostRef()
                                                                                 : Halvex::CRef(Halvex::Application().GetActiveSceneRoot()));
    first->SetHostObject(Halvex::Application().GetActiveProject().GetActiveScene());
    KVizAffineMatrix m;
    if (KVizNode* parent = first->GetParent()) {
        const KVizAffineMatrix global = parent->EvaluateGlobalTransform();
        // The scaling of the parent's global transform is left out; its translation and rotation
        // are kept.
        m.SetTRS(global.GetT(), global.GetR(), KVizVec4(1, 1, 1));
    }
    KVizVec4 start, end;
    KVizVec4 lastRotation;
    // Walks from the root over the first bone to the element after it, whose place is the first
    // bone's end. Without rotations, a root at (1, 0, 0), a bone at (0, 0, 0) and a second at (5,
    // 0, 0) give a start of (1, 0, 0) and an end of (6, 0, 0).
    for (int i = -1; i <= 1; ++i) {
        // A chain without bones has no element 1: its first bone ends at the effector.
        if (PluginNode* element = record.GetElement(i)) {
            m = m * LocalMatrix(element);
            element->GetLclRotation(lastRotation);
        }
        if (i == -1) start = m.GetT();
    }
    end = m.GetT();
    if (kind != 0)
        for (int i = -1; i <= count; ++i)
            if (PluginNode* element = record.GetElement(i)) element->SetRemappedChainElement(true);
    KVizAffineMatrix rotation;
    EulerOrderToMatrix(rotation, lastRotation, 0);
    // The chain plane's normal is the third row of the local rotation of the last element reached
    // above.
    const KVizVec4 normal = rotation.GetRow(2);
    Halvex::ChainRoot chain = hostParent.Add3DChain(HostPoint(start), HostPoint(end), HostPoint(normal), Halvex::CString());
    chain.PutName(HostNameOf(first));
    BindChainElement(mManager.get(), first, chain);
    if (record.effector) {
        Halvex::X3DObject effector = chain.GetEffector();
        effector.PutName(HostNameOf(record.effector));
        BindChainElement(mManager.get(), record.effector, effector);
    }
    // Add3DChain has already made the first bone, so the loop that adds bones starts at element 1.
    const Halvex::X3DObject firstBone(chain.GetBones().GetItem(0L));
    if (PluginNode* element = bones > 0 ? record.GetElement(0) : nullptr) {
        Halvex::X3DObject(firstBone).PutName(HostNameOf(element));
        BindChainElement(mManager.get(), element, firstBone);
    }
    if (kind != 0) {
        Halvex::Property chainProperty(firstBone.GetProperties().GetItem(L"chain"));
        if (chainProperty.IsValid()) chainProperty.GetParameter(L"effori").PutValue(Halvex::CValue(true));
    }
    // Bone j runs from element j to element j + 1, and m enters the loop at element 1. With a
    // count of 3, bone 1 ends at element 2, and bone 2 ends at the effector and is added as the
    // last one.
    for (int j = 1; j < count; ++j) {
        PluginNode* element = record.GetElement(j);
        PluginNode* next = record.GetElement(j + 1);
        if (!element || !next) continue;
        KVizVec4 t, r, s;
        next->GetLclTranslation(t);
        next->GetLclRotation(r);
        next->GetLclScaling(s);
        next->SetZeroLengthBone(Length(t) <= kZeroLength);
        // A next element in the same place would leave the bone without a length, so it is moved
        // along X by a hundredth of the element's own length: 0.05 for a length of 5.
        if (next->IsZeroLengthBone()) t = KVizVec4(0.01 * Length(LocalTranslation(element)), 0, 0);
        KVizAffineMatrix step;
        step.SetTRS(t, r, s);
        m = m * step;
        const Halvex::X3DObject bone = chain.AddBone(HostPoint(m.GetT()), j + 1 == count ? 2 : 1, HostNameOf(element));
        BindChainElement(mManager.get(), element, bone);
    }
    // The flags were needed only while the bones were placed. They are cleared on all elements but
    // the end, which a remapped chain keeps flagged.
    for (int i = -1; i < count; ++i)
        if (PluginNode* element = record.GetElement(i)) element->SetZeroLengthBone(false);
    if (kind != 0)
        if (PluginNode* last = record.GetElement(count)) last->SetZeroLengthBone(true);
}
