/*
 * Checks with GoogleTest that scene b carries the rig of scene a, naming the place of a difference
 * in the failure text. ExpectSameRig is the entry point: it pairs poses, constraints, characters
 * and control-set plugs by index and hands the pairs to helpers, which lengthen the `at` text as
 * they go deeper. Counts are asserted before indexing, because an ASSERT returns from the function
 * it stands in and so keeps b from being read past its end. The calling function carries on after
 * such a return. `close` reaches properties, pose matrices and character parameters, while
 * character links are compared exactly.
 */
#pragma once
// Comparison of the rig of two scenes for the VIZ 6 reader's round trips: poses entry by entry,
// constraints and control-set plugs property by property with what is connected to each
// property, and characters link by link with their parameters, control set and input. Objects
// are matched by name; nodes by name too, since the two scenes hold different nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "rigging/kviz_character.h"
#include "rigging/kviz_constraint.h"
#include "rigging/kviz_control_set_plug.h"
#include "scene/kviz_node.h"
#include "scene/kviz_pose.h"
#include "scene/kviz_scene.h"

namespace viz6_test {

// Gives a null object a printable name, so that two missing objects compare equal and a missing
// one against a present one fails with a readable message instead of dereferencing null.
inline std::string NameOf(const KVizObject* object) {
    return object ? object->GetName() : "(none)";
}

// Compares x, y and z exactly; the fourth component is left out, so a difference there is not
// reported.
inline void ExpectSameVector(const KVizVec4& a, const KVizVec4& b, const std::string& at) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(a[axis], b[axis]) << at << " axis " << axis;
}

// Whether two doubles are equal; with `close`, within the last digits a text file keeps (it writes
// 15 significant digits).
inline bool SameDouble(double a, double b, bool close) {
    // Settles equal infinities too, whose difference below would be NaN. A NaN matches nothing,
    // not even another NaN.
    if (a == b) return true;
    // The tolerance is relative to the larger magnitude: around 1000.0 two values may differ by
    // about 1e-10, around 0.001 by about 1e-16. A zero against a tiny nonzero value therefore
    // still fails.
    return close && std::fabs(a - b) <= 1e-13 * std::max(std::fabs(a), std::fabs(b));
}

// Type, flags and value of every property of a in b. Double values compare as SameDouble does.
inline void ExpectSameRigProperties(const KVizObject& a, const KVizObject& b, bool close,
                                    const std::string& at) {
    // Walks the properties of a alone, so a property that exists just in b goes unnoticed. The
    // first one missing from b ends the walk, and the properties after it are not compared.
    for (int i = 0; i < a.GetPropertyCount(); ++i) {
        const KVizProperty pa = a.GetProperty(i);
        const KString name = pa.GetName();
        const std::string where = at + " " + name.Buffer();
        const KVizProperty pb = b.FindProperty(name.Buffer(), true);
        ASSERT_TRUE(pb.IsValid()) << where;
        // By value type: a vector property made by hand comes back under another type name of
        // the same values ("Vector" and "Vector3D" are written alike).
        EXPECT_EQ(pa.GetPropertyDataType().GetType(), pb.GetPropertyDataType().GetType())
            << where << ": " << pa.GetPropertyDataType().GetName() << " and "
            << pb.GetPropertyDataType().GetName();
        for (int flag : {KVizProperty::eAnimatable, KVizProperty::eUser}) {
            EXPECT_EQ(pa.GetFlag(flag), pb.GetFlag(flag)) << where;
        }
        // The type of a picks the comparison for both sides. A type mismatch was reported above
        // without stopping, so b may be read here through a getter chosen for a's type.
        const int type = pa.GetPropertyDataType().GetType();
        if (type == eVizValueDouble || type == eVizValueFloat) {
            EXPECT_TRUE(SameDouble(pa.GetDouble(), pb.GetDouble(), close))
                << where << ": " << pa.GetDouble() << " and " << pb.GetDouble();
        } else if (type == eVizValueDouble3 || type == eVizValueDouble4) {
            // Both the three- and the four-component kinds come here, and just the first three
            // components are compared.
            const KVizVec4 va = pa.GetVector4();
            const KVizVec4 vb = pb.GetVector4();
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_TRUE(SameDouble(va[axis], vb[axis], close)) << where << " axis " << axis;
            }
        } else if (type >= eVizValueBool && type <= eVizValueTime) {
            // Relies on the order of the value type enumerators between bool and time. The double
            // and vector kinds were taken by the branches above; a type outside the range has its
            // type and flags checked but not its value.
            EXPECT_TRUE(pa.CompareValue(pb)) << where;
        }
    }
}

// Values, then the objects connected to each property, by name and in order.
inline void ExpectSamePropertiesAndSources(const KVizObject& a, const KVizObject& b, bool close,
                                           const std::string& at) {
    ExpectSameRigProperties(a, b, close, at);
    for (int i = 0; i < a.GetPropertyCount(); ++i) {
        const KVizProperty pa = a.GetProperty(i);
        const KVizProperty pb = b.FindProperty(pa.GetName().Buffer(), true);
        // A property missing from b was already reported by ExpectSameRigProperties, whose ASSERT
        // left that function but not this one. Skipping it avoids a second failure and the use of
        // an invalid property.
        if (!pb.IsValid()) continue;
        const std::string where = at + " " + pa.GetName().Buffer();
        // Has to stop on a mismatch, as the loop below uses one index for both sides.
        ASSERT_EQ(pa.GetSrcObjectCount(), pb.GetSrcObjectCount()) << where;
        for (int s = 0; s < pa.GetSrcObjectCount(); ++s) {
            EXPECT_EQ(NameOf(pa.GetSrcObject(KClassId(), s)), NameOf(pb.GetSrcObject(KClassId(), s)))
                << where << " source " << s;
        }
    }
}

// Pairs poses, and the entries inside them, by index, so a changed order counts as a difference
// even when the contents are the same. The names are checked only after the pairing.
inline void ExpectSamePoses(const KVizScene& a, const KVizScene& b, bool close) {
    ASSERT_EQ(a.GetPoseCount(), b.GetPoseCount());
    for (int p = 0; p < a.GetPoseCount(); ++p) {
        const KVizPose* pa = a.GetPose(p);
        const KVizPose* pb = b.GetPose(p);
        const std::string at = std::string("pose ") + pa->GetName();
        EXPECT_STREQ(pa->GetName(), pb->GetName()) << at;
        EXPECT_EQ(pa->IsBindPose(), pb->IsBindPose()) << at;
        ASSERT_EQ(pa->GetCount(), pb->GetCount()) << at;
        for (int e = 0; e < pa->GetCount(); ++e) {
            const std::string entry = at + " entry " + std::to_string(e);
            // Compared by name through NameOf, so an entry without a node on both sides passes.
            EXPECT_EQ(NameOf(pa->GetNode(e)), NameOf(pb->GetNode(e))) << entry;
            EXPECT_EQ(pa->IsLocalMatrix(e), pb->IsLocalMatrix(e)) << entry;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    EXPECT_TRUE(SameDouble(pa->GetMatrix(e)[r][c], pb->GetMatrix(e)[r][c], close))
                        << entry;
                }
            }
        }
    }
}

// Compares one link slot of two characters, from its node and offsets to its rotation space and
// limits. It takes no `close`, so the numbers have to be equal exactly, also when the caller
// allows a tolerance for the properties.
inline void ExpectSameLink(const KVizCharacter& a, const KVizCharacter& b, int id,
                           const std::string& at) {
    KVizCharacterLinkRecord la, lb;
    const bool setA = a.GetCharacterLink(id, &la);
    const std::string where = at + " link " + std::to_string(id);
    // The return value tells whether the slot is filled. A slot filled on one side alone stops
    // here, before an unfilled record could be compared.
    ASSERT_EQ(setA, b.GetCharacterLink(id, &lb)) << where;
    // Unset on both sides counts as the same, and the records hold nothing to compare.
    if (!setA) return;
    EXPECT_EQ(NameOf(la.mNode), NameOf(lb.mNode)) << where;
    EXPECT_STREQ(la.mTemplateName.Buffer(), lb.mTemplateName.Buffer()) << where;
    ExpectSameVector(la.mOffsetT, lb.mOffsetT, where + " T");
    ExpectSameVector(la.mOffsetR, lb.mOffsetR, where + " R");
    ExpectSameVector(la.mOffsetS, lb.mOffsetS, where + " S");
    ExpectSameVector(la.mParentROffset, lb.mParentROffset, where + " parent R");
    ASSERT_EQ(la.mHasRotSpace, lb.mHasRotSpace) << where;
    // The fields below are compared just for links that have a rotation space; the ASSERT above
    // made sure both sides agree on that.
    if (!la.mHasRotSpace) return;
    ExpectSameVector(la.mPreRotation, lb.mPreRotation, where + " pre");
    ExpectSameVector(la.mPostRotation, lb.mPostRotation, where + " post");
    EXPECT_EQ(la.mAxisLen, lb.mAxisLen) << where;
    EXPECT_EQ(la.mRotationOrder, lb.mRotationOrder) << where;
    // The active flags come back through three reference arguments per call, so they are gathered
    // in arrays to be compared axis by axis. The limit values below are compared whether or not
    // their flag is active.
    bool minA[3], minB[3], maxA[3], maxB[3];
    la.mRLimits.GetLimitMinActive(minA[0], minA[1], minA[2]);
    lb.mRLimits.GetLimitMinActive(minB[0], minB[1], minB[2]);
    la.mRLimits.GetLimitMaxActive(maxA[0], maxA[1], maxA[2]);
    lb.mRLimits.GetLimitMaxActive(maxB[0], maxB[1], maxB[2]);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(minA[axis], minB[axis]) << where << " min active " << axis;
        EXPECT_EQ(maxA[axis], maxB[axis]) << where << " max active " << axis;
    }
    ExpectSameVector(la.mRLimits.GetLimitMin(), lb.mRLimits.GetLimitMin(), where + " min");
    ExpectSameVector(la.mRLimits.GetLimitMax(), lb.mRLimits.GetLimitMax(), where + " max");
}

inline void ExpectSameControlSet(const KVizControlSet& a, const KVizControlSet& b,
                                 const std::string& at) {
    EXPECT_EQ(a.GetType(), b.GetType()) << at;
    for (int id = 0; id < KVizControlSet::kLinkCount; ++id) {
        KVizControlSetLinkRecord la, lb;
        const bool setA = a.GetControlSetLink(id, &la);
        // A mismatch leaves the whole function, so the remaining links and the effectors of this
        // control set are not compared.
        ASSERT_EQ(setA, b.GetControlSetLink(id, &lb)) << at << " link " << id;
        if (setA) {
            EXPECT_EQ(NameOf(la.mNode), NameOf(lb.mNode)) << at << " link " << id;
        }
    }
    for (int id = 0; id < KVizControlSet::kEffectorCount; ++id) {
        const KVizControlSetEffectorRecord& ea = a.GetEffectorRecord(id);
        const KVizControlSetEffectorRecord& eb = b.GetEffectorRecord(id);
        const std::string where = at + " effector " + std::to_string(id);
        EXPECT_EQ(NameOf(ea.mNode), NameOf(eb.mNode)) << where;
        // With no node in a the flags are skipped; a node present in b alone was reported by the
        // line above.
        if (!ea.mNode) continue;
        EXPECT_EQ(ea.mShow, eb.mShow) << where;
        EXPECT_EQ(ea.mTActive, eb.mTActive) << where;
        EXPECT_EQ(ea.mRActive, eb.mRActive) << where;
    }
}

// Compares a character from its properties inward to links, parameters, control set and input. An
// ASSERT failing in one of the helpers does not keep the later parts from being compared.
inline void ExpectSameCharacter(const KVizCharacter& a, const KVizCharacter& b, bool close) {
    const std::string at = std::string("character ") + a.GetName();
    EXPECT_STREQ(a.GetName(), b.GetName()) << at;
    ExpectSamePropertiesAndSources(a, b, close, at);
    for (int id = 0; id < KVizCharacter::kNodeIdCount; ++id) ExpectSameLink(a, b, id, at);
    const KVizCharacterParameterTable& ta = a.GetParameterTable();
    const KVizCharacterParameterTable& tb = b.GetParameterTable();
    // One count serves both tables because GetCount is called on the class and not on an object.
    for (int i = 0; i < KVizCharacterParameterTable::GetCount(); ++i) {
        EXPECT_EQ(ta.GetMode(i), tb.GetMode(i)) << at << " parameter " << i;
        EXPECT_TRUE(SameDouble(ta.GetValue(i), tb.GetValue(i), close)) << at << " parameter " << i;
    }
    ExpectSameControlSet(a.GetControlSet(), b.GetControlSet(), at + " control set");
    EXPECT_EQ(a.GetInputType(), b.GetInputType()) << at;
    EXPECT_EQ(NameOf(a.GetInputObject()), NameOf(b.GetInputObject())) << at;
}

// Poses, constraints (characters among them), characters and control-set plugs, in scene order.
// `close`: b went through a text file, whose doubles keep 15 significant digits.
inline void ExpectSameRig(const KVizScene& a, const KVizScene& b, bool close = false) {
    ExpectSamePoses(a, b, close);
    // The class id limits count and fetch to constraints, which is what makes the static_cast
    // below valid.
    const int constraints = a.GetSrcObjectCount(KVizConstraint::ClassId);
    ASSERT_EQ(constraints, b.GetSrcObjectCount(KVizConstraint::ClassId));
    for (int i = 0; i < constraints; ++i) {
        const auto* ca = static_cast<KVizConstraint*>(a.GetSrcObject(KVizConstraint::ClassId, i));
        const auto* cb = static_cast<KVizConstraint*>(b.GetSrcObject(KVizConstraint::ClassId, i));
        const std::string at = std::string("constraint ") + ca->GetName();
        EXPECT_STREQ(ca->GetName(), cb->GetName()) << at;
        ASSERT_EQ(ca->GetConstraintType(), cb->GetConstraintType()) << at;
        // Characters are constraints as well, and ExpectSameCharacter covers their properties
        // further down. With three constraints of which one is a character, three pass the name
        // and type checks here and two have their properties compared here.
        if (ca->GetConstraintType() != KVizConstraint::eCharacter) {
            ExpectSamePropertiesAndSources(*ca, *cb, close, at);
        }
    }
    ASSERT_EQ(a.GetCharacterCount(), b.GetCharacterCount());
    for (int i = 0; i < a.GetCharacterCount(); ++i) {
        ExpectSameCharacter(*a.GetCharacter(i), *b.GetCharacter(i), close);
    }
    // Reached only if the constraint and character counts and the constraint types agreed, since
    // those ASSERTs stand in this same function.
    ASSERT_EQ(a.GetControlSetPlugCount(), b.GetControlSetPlugCount());
    for (int i = 0; i < a.GetControlSetPlugCount(); ++i) {
        const KVizControlSetPlug* pa = a.GetControlSetPlug(i);
        const KVizControlSetPlug* pb = b.GetControlSetPlug(i);
        EXPECT_STREQ(pa->GetName(), pb->GetName());
        ExpectSamePropertiesAndSources(*pa, *pb, close,
                                       std::string("control-set plug ") + pa->GetName());
    }
}

}  // namespace viz6_test
