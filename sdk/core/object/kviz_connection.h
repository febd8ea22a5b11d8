#pragma once
// The connection protocol of scene objects, shared by objects and properties as destinations:
// both ends are asked (codes 0 and 3), told before (1 and 4), the mirrors are connected, and both
// are told after (2 and 5); disconnecting runs 6 to 11 the same way. Either ask may refuse, and
// the after events are only sent for a change the mirrors actually made.

#include "core/object/kclass_id.h"

class KPlug;
class KVizObject;
class KVizPlug;

bool KVizConnectSrc(KVizPlug* destination, KVizObject* source);
bool KVizDisconnectSrc(KVizPlug* destination, KVizObject* source);

// The mirror's connections (its sources, or its destinations) that a class's filter accepts, in
// the mirror's order. A mirror with a long list answers through its filtered view; a short list
// is read through the filter in place, as a view would cost the mirror a plug of its own and a
// share of every later connection change for a handful of entries.
class KVizConnectionView {
public:
    KVizConnectionView() = default;
    // The whole list of the plug.
    KVizConnectionView(KPlug* list, bool sources) : mList(list), mSources(sources) {}
    // The entries of the plug's list that the class's filter accepts: those standing for an
    // object or property of the class or of a class derived from it.
    KVizConnectionView(KPlug* list, bool sources, KClassId classId)
        : mList(list), mClassId(classId), mFiltered(true), mSources(sources) {}

    int GetCount() const;
    // Null outside 0..count-1.
    KPlug* GetAt(int index) const;
    // The object or property the entry at the index stands for (KVizObjectFromPlug); null
    // outside 0..count-1. Read in place, each entry is mapped once for the filter and the answer.
    KVizPlug* GetObjectAt(int index) const;

private:
    int ListCount() const;
    KPlug* ListAt(int index) const;
    // The entry at the list index mapped to its object, or null when the filter refuses it.
    KVizPlug* Accepted(int listIndex) const;
    // The list index of the index-th accepted entry, or -1.
    int ListIndexOf(int index) const;

    KPlug* mList = nullptr;
    // The class read through while mFiltered.
    KClassId mClassId;
    bool mFiltered = false;
    bool mSources = true;
};

// The plug's connections that the class's filter accepts (all of them for a null class id);
// empty when the plug has no mirror or the mirror has no such connection at all.
KVizConnectionView KVizConnectionsOf(const KVizPlug* plug, KClassId classId, bool sources);

// The scene object a connection entry stands for when the class's filter accepts it; null
// otherwise (a null class id accepts every object).
KVizObject* KVizObjectOfClass(KPlug* entry, KClassId classId);

// Destroys, first to last, the objects pick answers for the sources of the list (a mirror, or
// the manager's object list); pick answers null to pass an entry over. A destruction may take
// other entries along, wherever they stand: the walk steps back by as many as went besides the
// object, so it never passes one over. It reads the list itself: a filtered view would be filled
// entry by entry only to be emptied again. An object still listed after its destruction ends
// the walk, or is passed over when passStaying.
//
// The walk calls pick once for every entry of every object it destroys, the nested walks of their
// own teardowns included: pick is borrowed (KVizListedPick), never copied into a holder of its own.
class KVizListedPick {
public:
    // Refers to the callable, which must outlive the walk (the caller's lambda does).
    template <class Pick>
    KVizListedPick(const Pick& pick)  // NOLINT(google-explicit-constructor): a lambda is passed
        : mPick(&pick), mCall([](const void* held, KPlug* entry) -> KVizObject* {
              return (*static_cast<const Pick*>(held))(entry);
          }) {}
    KVizObject* operator()(KPlug* entry) const { return mCall(mPick, entry); }

private:
    const void* mPick;
    KVizObject* (*mCall)(const void*, KPlug*);
};

void KVizDestroyListedObjects(KPlug* list, KVizListedPick pick, bool recursive, bool dependents,
                              bool passStaying);

// Tells the objects among the list's sources that they are going to be destroyed in the teardown
// under way (KObject::MarkDying): a teardown that destroys every object source of the list calls
// it first, so that their connections among themselves go without telling either end.
void KVizMarkSourcesDying(KPlug* list);

// Lets go of the views (the filtered copies of its connections, made when first asked for) of a
// list whose entries are about to go in bulk: every view would be kept in step with each entry
// that goes, and one asked for again is made anew from what is left. Sub-plugs other than views
// belong to others: a list that has any keeps all of its views.
void KVizReleaseViews(KPlug* list);
