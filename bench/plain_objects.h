#pragma once
// The floors' plain scene objects: objects listed in creation order by a manager, named, and
// connected source to destination both ways, on std containers alone. An ordered list keeps its
// entries' places so that a removal takes constant time: the entry leaves a hole, and holes are
// squeezed out when they are half the list or an entry is asked for by its index.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace plain_objects {

template <class T>
class HoledList {
public:
    // The place of the new entry, good until the list is squeezed (moved() reports new places).
    std::size_t Add(T* item) {
        mItems.push_back(item);
        return mItems.size() - 1;
    }

    // The last entry goes at once, with the holes before it; any other leaves a hole.
    template <class Moved>
    void Remove(std::size_t place, Moved moved) {
        if (place + 1 == mItems.size()) {
            mItems.pop_back();
            while (!mItems.empty() && !mItems.back()) {
                mItems.pop_back();
                --mHoles;
            }
            return;
        }
        mItems[place] = nullptr;
        ++mHoles;
        if (mHoles * 2 > mItems.size()) Squeeze(moved);
    }

    template <class Moved>
    T* At(std::size_t index, Moved moved) {
        if (mHoles > 0) Squeeze(moved);
        return index < mItems.size() ? mItems[index] : nullptr;
    }

    std::size_t Count() const { return mItems.size() - mHoles; }

    // Every entry in order, holes skipped.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (T* item : mItems) {
            if (item) visit(item);
        }
    }

private:
    template <class Moved>
    void Squeeze(Moved moved) {
        std::size_t out = 0;
        for (T* item : mItems) {
            if (!item) continue;
            if (mItems[out] != item) moved(item, out);
            mItems[out++] = item;
        }
        mItems.resize(out);
        mHoles = 0;
    }

    std::vector<T*> mItems;
    std::size_t mHoles = 0;
};

class Object;

class Manager {
public:
    ~Manager();
    void Add(Object* object);
    void Remove(Object* object);
    Object* At(std::size_t index);
    std::size_t Count() const { return mObjects.Count(); }
    void DestroyAll();

private:
    HoledList<Object> mObjects;
};

// An object with a name and a kind, listed by its manager from its making to its destruction.
class Object {
    struct Link {
        Object* other;
        std::size_t place;  // this object's place in the other's sources
    };

    // A source moved to another place in this object's list.
    auto Mover() {
        return [this](Object* source, std::size_t place) {
            for (Link& link : source->mDestinations) {
                if (link.other == this) link.place = place;
            }
        };
    }

public:
    Object(Manager& manager, const char* name, int kind = 0)
        : mManager(manager), mName(name), mKind(kind) {
        mManager.Add(this);
    }
    virtual ~Object() {
        DisconnectAll();
        mManager.Remove(this);
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& Name() const { return mName; }
    int Kind() const { return mKind; }

    void ConnectSrc(Object* source) {
        source->mDestinations.push_back({this, mSources.Add(source)});
    }

    void DisconnectSrc(Object* source) {
        auto& out = source->mDestinations;
        const auto at = std::find_if(out.begin(), out.end(),
                                     [this](const Link& link) { return link.other == this; });
        if (at == out.end()) return;
        const std::size_t place = at->place;
        out.erase(at);
        mSources.Remove(place, Mover());
    }

    Object* GetSrc(std::size_t index) { return mSources.At(index, Mover()); }
    std::size_t GetSrcCount() const { return mSources.Count(); }
    std::size_t GetDstCount() const { return mDestinations.size(); }

    // Off every destination it is a source of, and every source off it.
    void DisconnectAll() {
        while (!mDestinations.empty()) mDestinations.back().other->DisconnectSrc(this);
        std::vector<Object*> sources;
        mSources.ForEach([&](Object* source) { sources.push_back(source); });
        for (Object* source : sources) DisconnectSrc(source);
    }

    std::size_t mListed = 0;  // the manager's place of it

private:
    Manager& mManager;
    std::string mName;
    int mKind;
    HoledList<Object> mSources;
    std::vector<Link> mDestinations;
};

inline auto ListedMover() {
    return [](Object* object, std::size_t place) { object->mListed = place; };
}

inline Manager::~Manager() {
    DestroyAll();
}

inline void Manager::Add(Object* object) {
    object->mListed = mObjects.Add(object);
}

inline void Manager::Remove(Object* object) {
    mObjects.Remove(object->mListed, ListedMover());
}

inline Object* Manager::At(std::size_t index) {
    return mObjects.At(index, ListedMover());
}

// The last made goes first, as a manager's own destruction takes them.
inline void Manager::DestroyAll() {
    while (Count() > 0) delete At(Count() - 1);
}

}  // namespace plain_objects
