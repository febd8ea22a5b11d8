#pragma once
// KVizConstraintParent: passes the translation and rotation of parents ("Source (Parent)") to a
// child ("Constrained object (Child)"). Each source may have two offset vectors, properties of
// the constraint named after the source with ".Offset T" and ".Offset R"; the constraint never
// makes them (files bring them in).

#include "rigging/kviz_constraint.h"

class KVizConstraintParent : public KVizConstraint {
    TREVANE_VIZ_CLASS_DECLARE(KVizConstraintParent, 13);

    // The sources connected to "Source (Parent)", of any class; null outside 0..count-1.
    int GetConstraintSourceCount() const;
    KVizObject* GetConstraintSource(int index) const;

    // The offsets of a source as (x, y, z, 1); (0, 0, 0, 1) for a null source or when the
    // constraint has no such property. The property is named by the source's initial name
    // without its first occurrence of the source's type prefix ("Model::"), then the suffix.
    KVizVec4 GetTranslationOffset(const KVizObject* source) const;
    KVizVec4 GetRotationOffset(const KVizObject* source) const;
    // Writes x, y and z into the rotation offset the getter reads; nothing for a null source or
    // when the property does not exist (none is made).
    virtual void SetRotationOffset(const KVizObject* source, KVizVec4 offset);

protected:
    KVizConstraintParent(KVizSdkManagerBase* manager, const char* name);

private:
    KVizProperty FindOffset(const KVizObject* source, const char* suffix) const;
};
