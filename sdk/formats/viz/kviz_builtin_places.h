#pragma once
// KVizBuiltInPlaces: where each built-in property of a new object stands in its list, by name.
// A file lists every property of every object, and a new object of a class lists the same
// built-ins in the same places: finding each by a walk of the list costs a node thousands of
// steps. The places of a list of built-ins are learnt from the first object that lists them and
// looked up by name for the next ones.
//
// The rules: Take checks that the object's list holds only built-ins still to be made, in runs of
// slots a known layout has, and that the mirror names every slot as the layout does (a class
// may name its built-ins as it likes); only then does Find answer. Find's answers hold while the
// object's list keeps its first Count() entries where they are (making a property keeps it in
// its place; a reader removes none): entries added after them are not known here, so a caller
// whose object has grown looks beyond them itself.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class KVizObject;

class KVizBuiltInPlaces {
public:
    static constexpr int kNotListed = -1;
    // Two built-ins of the layout share the name: the first from a walk's start is the answer.
    static constexpr int kShared = -2;

    // Prepares Find for the object: true when a layout holds for it (learnt now when none did).
    // std::bad_alloc when there is no room to learn one.
    bool Take(const KVizObject& object);
    // The place of the built-in of that name, kNotListed, or kShared; only after Take answered
    // true. A file lists them in the list's order: the place after the last one found is tried
    // first.
    int Find(std::string_view name);
    // How many built-ins the object listed when taken.
    int Count() const;
    // Which of the layouts learnt was taken (each keeps its number), -1 when none was.
    int Taken() const { return mTakenAt; }
    // The mirror slot of the built-in at the place (below Count()); -1 outside.
    int SlotAt(int place) const;

private:
    struct Layout {
        std::vector<std::pair<int, int>> runs;
        // The names as the mirror gave them (compared by address first), and a copy of each.
        std::vector<const char*> given;
        std::vector<std::string> names;
        // Whether no other built-in of the layout has the name.
        std::vector<bool> unique;
        std::unordered_map<std::string_view, int> places;
    };
    // Layouts learnt are few (a class's new objects share theirs): past this many, no more are.
    static constexpr std::size_t kMaxLayouts = 32;
    bool Matches(const Layout& layout, const KVizObject& object) const;
    void Learn(const KVizObject& object);

    // Each in a block of its own: the name views look into its copies, which must not move.
    std::vector<std::unique_ptr<Layout>> mLayouts;
    const Layout* mTaken = nullptr;
    int mTakenAt = -1;
    std::size_t mNext = 0;
    std::vector<std::pair<int, int>> mRuns;
};
