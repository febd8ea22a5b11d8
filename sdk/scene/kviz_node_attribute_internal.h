#pragma once
// The older-layer mirror of the node attributes, base of the attribute classes' own mirrors: it
// holds the "Color" property. For the SDK's own sources only.

#include <memory>
#include <vector>

#include "core/object/kviz_object_internal.h"
#include "core/plug/kproperty_template.h"

// Room for an attribute mirror's connection lists and rare fields in the mirror's own block: the
// manager lists every mirror from the start, and every mirror owns its "Color" property, so
// blocks of their own would cost each attribute two blocks more. A base laid out before the plug,
// so that the room is still there when the plug's destructor ends what is in it.
struct KVizMirrorConnectionsRoom {
    KPlug::ConnectionsRoom mConnectionsRoom;
    KPlug::RareRoom mRareRoom;
};

class KVizNodeAttribute_internal : private KVizMirrorConnectionsRoom, public KVizObject_internal {
public:
    // The load sequence's record, "KVizNodeAttribute_internal", entered when it is not yet.
    static TypeInfo& GetTypeRecord();

    explicit KVizNodeAttribute_internal(KVizObject* owner);
    ~KVizNodeAttribute_internal() override;
    TypeInfo* GetClassTypeInfo() const override;

    // The value callbacks of "Color": red, green and blue in and out of the stored value.
    virtual void SetColorValue(const KgeRGBVector& value);
    virtual KgeRGBVector GetColorValue();

    KPropertyTemplate<KgeRGBVector>& GetColorProperty() { return mColor; }

protected:
    // Closes the mirror before the embedded properties go; every derived mirror calls it first.
    void CloseEmbedded();

    // The template properties a derived mirror embeds, in declaration order. Held here, so that
    // they outlive the mirror's closing even when a derived constructor stops half-way.
    std::vector<std::unique_ptr<KProperty>> mEmbedded;

private:
    KPropertyTemplate<KgeRGBVector> mColor;
};

// The load-time record of a scene mirror class, registered (after its parent) when the load
// sequence has not done so yet.
KPlug::TypeInfo& KVizSceneMirrorRecord(const char* name);
