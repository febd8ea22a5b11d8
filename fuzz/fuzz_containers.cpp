// The sorted maps and the typed growable array against std containers. Each input is split
// among the three: the first byte chooses, the rest is the operation sequence. After every
// operation the container must hold exactly what the model holds (for the name map, whose order
// among equal names a re-sort may change: the same pairs, in sorted order).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/support/kitem_array.h"
#include "core/support/ksorted_map.h"
#include "fuzz_input.h"

namespace {

// Each step checks the whole container again, so the cost grows with the square of the steps. A
// sorted map gaining one entry a step has 1 + 2 + ... + 400 = 80,200 entries compared at most,
// however long the input is.
constexpr int kMaxSteps = 400;

// The pointers are only numbers to compare and never point at anything. Callers pass a counter
// that goes up by one for each insertion, so no two pairs in a run share a value.
void* ValueOf(std::uintptr_t n) {
    return reinterpret_cast<void*>(n + 1);  // never null: null means absent to the maps
}

// ---- KSortedMap -------------------------------------------------------------------------------

void RunSortedMap(FuzzInput& in) {
    KSortedMap map(1 + in.Below(8));
    // Kept sorted by key as unsigned numbers, so position i here must match index i in the map.
    std::vector<std::pair<std::uint64_t, void*>> model;
    std::uintptr_t next = 0;
    for (int step = 0; step < kMaxSteps && !in.Done(); ++step) {
        const int op = in.Below(8);
        // Small keys collide often; some use the whole range, top bit included.
        const std::uint64_t key = in.Flag() ? static_cast<std::uint64_t>(in.Below(6))
                                            : static_cast<std::uint64_t>(in.Int32()) << 32 |
                                                  static_cast<std::uint32_t>(in.Int32());
        if (op < 5) {
            void* value = ValueOf(next++);
            FUZZ_CHECK(map.Add(static_cast<KSortedMap::Key>(key), value), step);
            // lower_bound stops before any equal keys, so a new pair goes in front of the older
            // ones. Adding key 3 with A and then key 3 with B must leave B, A, and Find(3) must
            // then answer B.
            auto at =
                std::lower_bound(model.begin(), model.end(), key,
                                 [](const auto& pair, std::uint64_t k) { return pair.first < k; });
            model.insert(at, {key, value});
        } else if (op == 5) {
            // -2 is neither an index nor the -1 expected for an absent key, so a Find that leaves
            // the index unwritten fails the check below.
            int index = -2;
            void* found = map.Find(static_cast<KSortedMap::Key>(key), &index);
            auto at =
                std::lower_bound(model.begin(), model.end(), key,
                                 [](const auto& pair, std::uint64_t k) { return pair.first < k; });
            const bool present = at != model.end() && at->first == key;
            FUZZ_CHECK(found == (present ? at->second : nullptr), step);
            FUZZ_CHECK(index == (present ? static_cast<int>(at - model.begin()) : -1), step);
        } else if (op == 6) {
            KSortedMap::Key got = 0;
            // Reads up to three places past either end: with 4 entries, indices 4 to 6 and -1 to
            // -3. Each must answer null, with or without a place to put the key.
            FUZZ_CHECK(map.GetAt(static_cast<int>(model.size()) + in.Below(3), &got) == nullptr,
                       step);
            FUZZ_CHECK(map.GetAt(-1 - in.Below(3)) == nullptr, step);
        } else if (in.Below(8) == 0) {
            map.Clear();
            model.clear();
        }
        FUZZ_CHECK(map.GetCount() == static_cast<int>(model.size()), step);
        for (int i = 0; i < map.GetCount(); ++i) {
            KSortedMap::Key got = 0;
            FUZZ_CHECK(map.GetAt(i, &got) == model[static_cast<std::size_t>(i)].second, step);
            FUZZ_CHECK(got == model[static_cast<std::size_t>(i)].first, step);
        }
    }
}

// ---- KSortedNameMap ---------------------------------------------------------------------------

int CompareNames(const std::string& a, const std::string& b, bool caseSensitive) {
    // A name that has ended counts as 0, so "a" sorts before "ab", and two equal names end the
    // loop when both reach 0. Bytes are taken as unsigned, which puts '\x80' after 'z'.
    for (std::size_t i = 0;; ++i) {
        int x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        int y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        // Folding goes to lower case, and that decides where '_' (95) sorts: 'B' (66) comes before
        // it when case counts, but as 'b' (98) comes after it when case does not. Bytes outside A
        // to Z are left alone.
        if (!caseSensitive) {
            if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
            if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        }
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

std::string MakeName(FuzzInput& in) {
    // No letter is the zero byte, so a name passes through c_str() whole. The short lengths, 0 to
    // 4, and the case pairs make equal names frequent, and the empty name is tried too.
    static const char kLetters[] = {'a', 'A', 'b', 'B', '_', 'z', '\x80', '\xe9'};
    std::string name;
    const int length = in.Below(5);
    for (int i = 0; i < length; ++i) name += kLetters[in.Below(8)];
    return name;
}

void RunSortedNameMap(FuzzInput& in) {
    KSortedNameMap map(1 + in.Below(8));
    std::vector<std::pair<std::string, void*>> model;  // the pairs, in no particular order
    // Follows the map's own setting, which must start out ignoring case. Both have to change
    // together, or the order checks would use the wrong comparison.
    bool caseSensitive = false;
    std::uintptr_t next = 0;
    for (int step = 0; step < kMaxSteps && !in.Done(); ++step) {
        const int op = in.Below(8);
        const std::string name = MakeName(in);
        if (op < 4) {
            void* value = ValueOf(next++);
            FUZZ_CHECK(map.Insert(name.c_str(), value), step);
            model.emplace_back(name, value);
        } else if (op == 4) {
            int index = -2;
            void* found = map.Find(name.c_str(), &index);
            const bool present = std::any_of(model.begin(), model.end(), [&](const auto& pair) {
                return CompareNames(pair.first, name, caseSensitive) == 0;
            });
            // Only presence is compared, because the model does not know which of several equal
            // names comes first. The lines below check the answer against the map's own entries.
            FUZZ_CHECK((found != nullptr) == present, step);
            if (present) {
                char* stored = nullptr;
                FUZZ_CHECK(map.GetAt(index, &stored) == found, step);
                FUZZ_CHECK(CompareNames(stored, name, caseSensitive) == 0, step);
                // The first of the equal names.
                if (index > 0) {
                    map.GetAt(index - 1, &stored);
                    FUZZ_CHECK(CompareNames(stored, name, caseSensitive) < 0, step);
                }
            } else {
                FUZZ_CHECK(index == -1, step);
            }
        } else if (op == 5) {
            // Remove takes the pair Find answers.
            int index = -1;
            // Find runs first because the name alone may fit several pairs. Its value tells which
            // one the model must lose, and the full comparison at the end of the step shows
            // whether Remove took that same pair.
            void* found = map.Find(name.c_str(), &index);
            FUZZ_CHECK(map.Remove(name.c_str()) == (found != nullptr), step);
            if (found) {
                auto at = std::find_if(model.begin(), model.end(),
                                       [&](const auto& pair) { return pair.second == found; });
                FUZZ_CHECK(at != model.end(), step);
                model.erase(at);
            }
        } else if (op == 6) {
            if (!model.empty()) {
                const int index = in.Below(static_cast<int>(model.size()));
                // The value has to be read before the removal, since afterwards the index names
                // another pair or none.
                void* value = map.GetAt(index);
                map.RemoveAt(index);
                auto at = std::find_if(model.begin(), model.end(),
                                       [&](const auto& pair) { return pair.second == value; });
                FUZZ_CHECK(at != model.end(), step);
                model.erase(at);
            }
            // The model has already shrunk, so this index is at or past the new end. Neither call
            // may change the map, which the checks below confirm.
            map.RemoveAt(static_cast<int>(model.size()) + in.Below(3));
            map.RemoveAt(-1);
        } else if (in.Flag()) {
            caseSensitive = !caseSensitive;
            map.SetCaseSensitive(caseSensitive);
        } else if (in.Below(4) == 0) {
            map.Clear();
            model.clear();
        }
        FUZZ_CHECK(map.GetCount() == static_cast<int>(model.size()), step);
        std::vector<std::pair<std::string, void*>> stored;
        for (int i = 0; i < map.GetCount(); ++i) {
            char* text = nullptr;
            void* value = map.GetAt(i, &text);
            FUZZ_CHECK(text != nullptr && map.GetValueRefAt(i) && *map.GetValueRefAt(i) == value,
                       step);
            if (i > 0)
                FUZZ_CHECK(CompareNames(stored.back().first, text, caseSensitive) <= 0, step);
            stored.emplace_back(text, value);
        }
        FUZZ_CHECK(map.GetAt(map.GetCount()) == nullptr, step);
        // Values are distinct, so sorting by them gives each list just one possible order. The two
        // can then be compared directly, names byte for byte, even while the map ignores case.
        auto byValue = [](const auto& a, const auto& b) { return a.second < b.second; };
        std::vector<std::pair<std::string, void*>> expected = model;
        std::sort(stored.begin(), stored.end(), byValue);
        std::sort(expected.begin(), expected.end(), byValue);
        FUZZ_CHECK(stored == expected, step);
    }
}

// ---- KArrayTemplate ---------------------------------------------------------------------------

void RunArray(FuzzInput& in) {
    KArrayTemplate<std::uint32_t> array(in.Below(6));
    std::vector<std::uint32_t> model;
    // Fresh items start at 1, so they differ from the zeros that SetCount and AddMultiple must
    // fill in.
    std::uint32_t next = 1;
    for (int step = 0; step < kMaxSteps && !in.Done(); ++step) {
        const int op = in.Below(10);
        const int count = static_cast<int>(model.size());
        // Own items are passed by reference: the array must read them before it moves.
        const bool own = count > 0 && in.Flag();
        const int from = count > 0 ? in.Below(count) : 0;
        // The value is copied before the operation, so it stays the expected one while the array
        // shifts its items.
        const std::uint32_t item = own ? model[static_cast<std::size_t>(from)] : next++;
        switch (op) {
            case 0:
            case 1:
            case 2: {
                const int index = own ? array.Add(array[from]) : array.Add(item);
                FUZZ_CHECK(index == count, step);
                model.push_back(item);
                break;
            }
            case 3:
            case 4: {
                // Runs from -1 to count + 1. With 4 items, -1 must be refused with -1, while 5 is
                // past the end and must append at index 4.
                const int at = in.Below(count + 3) - 1;
                // With {7, 8, 9}, inserting array[2] at 0 must give {9, 7, 8, 9}. Shifting the
                // items before reading the reference would insert 8 instead.
                const int index = own ? array.InsertAt(at, array[from]) : array.InsertAt(at, item);
                if (at < 0) {
                    FUZZ_CHECK(index == -1, step);
                } else {
                    const int place = std::min(at, count);
                    FUZZ_CHECK(index == place, step);
                    model.insert(model.begin() + place, item);
                }
                break;
            }
            case 5: {
                // Runs from -1 to count, and both of those ends must leave the array as it was.
                const int at = in.Below(count + 2) - 1;
                array.RemoveAt(at);
                if (at >= 0 && at < count) model.erase(model.begin() + at);
                break;
            }
            case 6:
                if (count > 0) {
                    array.SetAt(from, next);
                    model[static_cast<std::size_t>(from)] = next++;
                }
                {
                    // Runs after the overwrite, so an own item is found only if a duplicate
                    // remains: {5, 5} with index 0 overwritten must answer 1 for 5. A fresh item
                    // was never stored and must answer -1.
                    const auto found = std::find(model.begin(), model.end(), item);
                    FUZZ_CHECK(
                        array.Find(item) ==
                            (found == model.end() ? -1 : static_cast<int>(found - model.begin())),
                        step);
                }
                break;
            case 7: {
                // May grow or shrink the array: {4, 5} set to 4 becomes {4, 5, 0, 0}, and set to 1
                // becomes {4}.
                const int target = in.Below(40);
                FUZZ_CHECK(array.SetCount(target), step);
                model.resize(static_cast<std::size_t>(target), 0u);
                break;
            }
            case 8: {
                const int n = in.Below(20);
                FUZZ_CHECK(array.AddMultiple(n), step);
                model.resize(model.size() + static_cast<std::size_t>(n), 0u);
                break;
            }
            default:
                if (in.Flag()) {
                    array.Empty();
                } else {
                    array.Clear();
                }
                model.clear();
                break;
        }
        FUZZ_CHECK(array.GetCount() == static_cast<int>(model.size()), step);
        // The room the array reports, blocks times block size, must cover its items after every
        // operation, including those that shrink or empty it.
        FUZZ_CHECK(array.GetBlocks() * array.GetBlockSize() >= array.GetCount(), step);
        for (int i = 0; i < array.GetCount(); ++i) {
            FUZZ_CHECK(array.GetAt(i) == model[static_cast<std::size_t>(i)], step);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    switch (in.Below(3)) {
        case 0:
            RunSortedMap(in);
            break;
        case 1:
            RunSortedNameMap(in);
            break;
        default:
            RunArray(in);
            break;
    }
    return 0;
}
