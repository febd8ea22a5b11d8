#include "core/plug/kplug_connection_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/plug/kplug.h"

namespace {

struct Model {
    KPlug* plug;
    int flags;
};

int ModelFindLast(const std::vector<Model>& model, const KPlug* plug) {
    for (int i = static_cast<int>(model.size()) - 1; i >= 0; --i) {
        if (model[static_cast<std::size_t>(i)].plug == plug) return i;
    }
    return -1;
}

void ExpectSame(const KPlugConnectionList& list, const std::vector<Model>& model,
                const std::vector<KPlug>& plugs) {
    ASSERT_EQ(list.GetCount(), static_cast<int>(model.size()));
    for (int i = 0; i < list.GetCount(); ++i) {
        ASSERT_EQ(list.GetPlug(i), model[static_cast<std::size_t>(i)].plug) << "entry " << i;
        ASSERT_EQ(list.GetFlags(i), model[static_cast<std::size_t>(i)].flags) << "entry " << i;
    }
    for (const KPlug& plug : plugs) {
        const int last = ModelFindLast(model, &plug);
        ASSERT_EQ(list.FindLast(&plug), last);
        // The form that reads the entry's flags as it finds it.
        std::uint8_t flags = 0xFF;
        ASSERT_EQ(list.FindLast(&plug, &flags), last);
        if (last >= 0) {
            ASSERT_EQ(flags, model[static_cast<std::size_t>(last)].flags);
        }
    }
    // The walk over the places gives what the indexes give, dead entries inside or not.
    std::vector<Model> walked;
    list.ForEachEntry([&](KPlug* plug, std::uint8_t flags) { walked.push_back({plug, flags}); });
    ASSERT_EQ(walked.size(), model.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        ASSERT_EQ(walked[i].plug, model[i].plug) << "walked entry " << i;
        ASSERT_EQ(walked[i].flags, model[i].flags) << "walked entry " << i;
    }
}

// The list against a plain vector, through runs of insertions and removals that favour one
// region at a time (front, back, middle, one fixed spot), so that the front gap, the per-plug map
// and the key renumbering all come into play, with plugs repeated.
TEST(KPlugConnectionList, MatchesAPlainVector) {
    std::vector<KPlug> plugs(40);
    KPlugConnectionList list;
    std::vector<Model> model;
    std::mt19937 random(1234);
    for (int phase = 0; phase < 40; ++phase) {
        const int region = phase % 4;
        const bool growing = (phase / 4) % 3 != 2;
        for (int step = 0; step < 60; ++step) {
            const int count = static_cast<int>(model.size());
            int index = 0;
            if (region == 1) index = count;
            if (region == 2) index = count ? static_cast<int>(random() % (count + 1)) : 0;
            if (region == 3) index = count / 3;
            if (growing || count == 0) {
                KPlug* plug = &plugs[random() % plugs.size()];
                const int flags = static_cast<int>(random() % 8);
                const int placed = list.Insert(index, plug, static_cast<std::uint8_t>(flags));
                ASSERT_EQ(placed, index);
                model.insert(model.begin() + index, Model{plug, flags});
            } else {
                if (index == count) --index;
                list.RemoveAt(index);
                model.erase(model.begin() + index);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << "phase " << phase;
        }
    }
}

TEST(KPlugConnectionList, OutOfRangeIndexesAppendOrAreIgnored) {
    KPlug a;
    KPlug b;
    KPlugConnectionList list;
    EXPECT_EQ(list.Insert(5, &a, 1), 0);
    EXPECT_EQ(list.Insert(-3, &b, 2), 1);
    list.RemoveAt(2);
    list.RemoveAt(-1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetPlug(1), &b);
    EXPECT_FALSE(list.Contains(nullptr));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.FindLast(&a), -1);
}

// Inserting again and again at one spot exhausts the room between two keys many times over.
TEST(KPlugConnectionList, KeepsOrderThroughManyInsertionsAtOneSpot) {
    std::vector<KPlug> plugs(300);
    KPlugConnectionList list;
    list.Insert(-1, &plugs[0], 0);
    list.Insert(-1, &plugs[1], 0);
    for (std::size_t i = 2; i < plugs.size(); ++i) list.Insert(1, &plugs[i], 0);
    // Expected: plug 0, then plugs 299 down to 2, then plug 1.
    ASSERT_EQ(list.GetCount(), 300);
    EXPECT_EQ(list.GetPlug(0), &plugs[0]);
    EXPECT_EQ(list.GetPlug(299), &plugs[1]);
    for (int i = 1; i < 299; ++i) {
        ASSERT_EQ(list.GetPlug(i), &plugs[static_cast<std::size_t>(300 - i)]);
        ASSERT_EQ(list.FindLast(&plugs[static_cast<std::size_t>(300 - i)]), i);
    }
}

}  // namespace

// Many distinct plugs, so that the per-plug map grows several times and removals in random order
// leave gaps inside its probe runs that later look-ups must see through.
TEST(KPlugConnectionList, LongListsWithManyPlugsMatchAPlainVector) {
    std::vector<KPlug> plugs(1500);
    KPlugConnectionList list;
    std::vector<Model> model;
    std::mt19937 random(99);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < plugs.size(); ++i) {
            KPlug* plug = &plugs[(i * 7 + static_cast<std::size_t>(round)) % plugs.size()];
            list.Insert(-1, plug, static_cast<std::uint8_t>(round));
            model.push_back(Model{plug, round});
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << "round " << round;
        // Remove about two thirds, at random places.
        for (std::size_t n = model.size() * 2 / 3; n > 0; --n) {
            const int index = static_cast<int>(random() % model.size());
            list.RemoveAt(index);
            model.erase(model.begin() + index);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << "round " << round;
    }
    while (!model.empty()) {
        list.RemoveAt(0);
        model.erase(model.begin());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs));
    // An emptied list indexes its next plugs afresh.
    for (int i = 0; i < 100; ++i) {
        list.Insert(-1, &plugs[static_cast<std::size_t>(i)], 0);
        model.push_back(Model{&plugs[static_cast<std::size_t>(i)], 0});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs));
}

// A hub that objects keep joining and leaving (a window of them moving through a larger pool):
// plugs that left keep no entry that look-ups could find, whether they come back or not, as the
// per-plug map is made again and again.
TEST(KPlugConnectionList, PlugsComingAndGoingThroughALongListAreFoundOnlyWhileHeld) {
    std::vector<KPlug> plugs(2000);
    KPlugConnectionList list;
    std::vector<Model> model;
    for (std::size_t step = 0; step < 3 * plugs.size(); ++step) {
        // Mostly fresh plugs; every third step one that left a while ago comes back.
        const std::size_t pick = step % 3 == 2 && step > 200 ? step - 150 : step;
        KPlug* plug = &plugs[pick % plugs.size()];
        list.Insert(-1, plug, static_cast<std::uint8_t>(step % 4));
        model.push_back(Model{plug, static_cast<int>(step % 4)});
        if (model.size() > 60) {
            const std::size_t index = step % 5 == 0 ? model.size() / 2 : 0;
            list.RemoveAt(static_cast<int>(index));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(index));
        }
        if (step % 250 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << step;
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs));
}

// Long lists leave removed entries in place until they are swept: every removal order must keep
// indexes, look-ups and later insertions (appends, which keep the dead entries, and insertions
// in the middle, which sweep them first) as a plain vector would have them.
TEST(KPlugConnectionList, AnyRemovalOrderKeepsIndexesAndLookUps) {
    enum Order { kFromTheFront, kFromTheBack, kEveryOther, kMiddleOut, kRandom, kNearTheFront };
    for (const Order order :
         {kFromTheFront, kFromTheBack, kEveryOther, kMiddleOut, kRandom, kNearTheFront}) {
        std::vector<KPlug> plugs(120);
        KPlugConnectionList list;
        std::vector<Model> model;
        // Every plug twice, so that losing the last entry of a plug must find the one before.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < plugs.size(); ++i) {
                list.Insert(-1, &plugs[i], static_cast<std::uint8_t>(round));
                model.push_back(Model{&plugs[i], round});
            }
        }
        std::mt19937 random(static_cast<unsigned>(order));
        for (int step = 0; !model.empty(); ++step) {
            const int count = static_cast<int>(model.size());
            int index = 0;
            if (order == kFromTheBack) index = count - 1;
            if (order == kEveryOther) index = (2 * step) % count;
            if (order == kMiddleOut) index = count / 2;
            if (order == kRandom) index = static_cast<int>(random() % static_cast<unsigned>(count));
            // The front entry, or one a few places behind it (up to past the run that moves).
            if (order == kNearTheFront) index = step % 3 == 0 ? 0 : std::min(count - 1, step % 11);
            if (step % 2 == 0) {
                list.RemoveAt(index);
            } else {
                // The conditional removal takes the entry only when plug and flag bits match.
                const Model& at = model[static_cast<std::size_t>(index)];
                KPlug* other = at.plug == &plugs[0] ? &plugs[1] : &plugs[0];
                const auto flags = static_cast<std::uint8_t>(at.flags);
                ASSERT_FALSE(list.RemoveAtIf(index, other, 0, 0));
                ASSERT_FALSE(list.RemoveAtIf(index, at.plug, 0x07, flags ^ 0x04));
                ASSERT_FALSE(list.RemoveAtIf(count, at.plug, 0, 0));
                ASSERT_TRUE(list.RemoveAtIf(index, at.plug, 0x04, flags & 0x04));
            }
            model.erase(model.begin() + index);
            if (step % 7 == 3) {
                KPlug* plug = &plugs[random() % plugs.size()];
                list.Insert(-1, plug, 5);
                model.push_back(Model{plug, 5});
            }
            if (step % 29 == 11 && model.size() > 2) {
                const int at = static_cast<int>(model.size() / 3);
                list.Insert(at, &plugs[0], 6);
                model.insert(model.begin() + at, Model{&plugs[0], 6});
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs))
                << "order " << order << ", step " << step;
            if (step > 2000) break;
        }
    }
}

// The generation moves with every change of any list's entries, and only then: an answer read
// from connections may be kept while it stays.
TEST(KPlugConnectionList, GenerationMovesWithEveryChangeOfEntries) {
    KPlug a;
    KPlug b;
    auto list = std::make_unique<KPlugConnectionList>();
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool moves;
    };
    const Step steps[] = {
        {"insert", [&] { list->Insert(-1, &a, 1); }, true},
        {"insert in front", [&] { list->Insert(0, &b, 2); }, true},
        {"look-ups", [&] { (void)(list->FindLast(&a) + list->GetCount()); }, false},
        {"out-of-range removal", [&] { list->RemoveAt(7); }, false},
        {"compaction", [&] { list->Compact(); }, false},
        {"removal", [&] { list->RemoveAt(0); }, true},
        {"clear", [&] { list->Clear(); }, true},
        {"clear of an empty list", [&] { list->Clear(); }, false},
        {"destruction of an empty list", [&] { list.reset(); }, false},
        {"destruction of a list with entries",
         [&] {
             list = std::make_unique<KPlugConnectionList>();
             list->Insert(-1, &a, 0);
             const std::uint64_t before = KPlugConnectionList::GetGeneration();
             list.reset();
             EXPECT_NE(KPlugConnectionList::GetGeneration(), before);
         },
         true},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = KPlugConnectionList::GetGeneration();
        step.apply();
        EXPECT_EQ(KPlugConnectionList::GetGeneration() != before, step.moves) << step.what;
    }
}

// A plug held by hundreds of entries of one list counts them only up to a ceiling, past which
// losing its last entry looks back along the list: look-ups must still find every plug's last
// entry, with any flag byte, until the plug's last entry goes.
TEST(KPlugConnectionList, PlugsHeldManyTimesKeepTheirLastEntry) {
    std::vector<KPlug> plugs(3);
    KPlugConnectionList list;
    std::vector<Model> model;
    std::mt19937 random(7);
    for (int i = 0; i < 1800; ++i) {
        KPlug* plug = &plugs[static_cast<std::size_t>(i < 1200 ? i % 2 : 2)];
        const int flags = static_cast<int>(random() % 256);
        list.Insert(-1, plug, static_cast<std::uint8_t>(flags));
        model.push_back(Model{plug, flags});
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs));
    for (int step = 0; !model.empty(); ++step) {
        // From the back now and then, so that the plugs' last entries go too.
        const int index = step % 3 == 0 ? static_cast<int>(model.size()) - 1
                                        : static_cast<int>(random() % model.size());
        list.RemoveAt(index);
        model.erase(model.begin() + index);
        if (step % 97 == 0 || model.size() < 8) {
            ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << "step " << step;
        }
    }
}

// Taking a plug's last entry out by the plug gives what taking it out at FindLast's index gives,
// whatever state the list is in: short, long with its dead entries at the front (objects leaving
// in order), long with dead entries inside (the live counts), and with plugs held many times or
// not at all (nothing changes then, not even the generation).
TEST(KPlugConnectionList, RemovingAPlugsLastEntryMatchesRemovingAtItsIndex) {
    struct Shape {
        const char* what;
        std::size_t plugCount;  // distinct plugs, each listed this many times over
        int copies;
        // The index of the entry taken out by index before each removal by plug (-1: none).
        std::function<int(int step, int count)> removeAt;
    };
    const Shape shapes[] = {
        {"short", 5, 2, [](int, int) { return -1; }},
        {"long, dead at the front", 60, 1, [](int step, int) { return step % 2 ? 0 : -1; }},
        {"long, dead inside", 60, 2, [](int step, int count) { return (step * 7) % count; }},
        {"long, plugs held past the count's ceiling", 3, 600,
         [](int step, int count) { return step % 3 ? -1 : (step * 13) % count; }},
    };
    for (const Shape& shape : shapes) {
        std::vector<KPlug> plugs(shape.plugCount + 1);  // the last one is never listed
        KPlugConnectionList list;
        std::vector<Model> model;
        for (int copy = 0; copy < shape.copies; ++copy) {
            for (std::size_t i = 0; i < shape.plugCount; ++i) {
                list.Insert(-1, &plugs[i], static_cast<std::uint8_t>(copy % 8));
                model.push_back(Model{&plugs[i], copy % 8});
            }
        }
        std::mt19937 random(11);
        for (int step = 0; !model.empty(); ++step) {
            const int at = shape.removeAt(step, static_cast<int>(model.size()));
            if (at >= 0) {
                list.RemoveAt(at);
                model.erase(model.begin() + at);
                if (model.empty()) break;
            }
            KPlug* plug = &plugs[random() % plugs.size()];
            const int last = ModelFindLast(model, plug);
            const std::uint64_t before = KPlugConnectionList::GetGeneration();
            ASSERT_EQ(list.RemoveLast(plug), last >= 0) << shape.what << ", step " << step;
            if (last >= 0) {
                model.erase(model.begin() + last);
            } else {
                ASSERT_EQ(KPlugConnectionList::GetGeneration(), before) << shape.what;
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs))
                << shape.what << ", step " << step;
        }
    }
}

// A long list looks an entry up from the place its key's spacing predicts, counted from either
// end, and steps to the next places when an insertion or a shift has put the count off: every
// look-up must still find the plug's last entry, or nothing, wherever the entry sits.
TEST(KPlugConnectionList, LookUpsHoldWhereTheKeysAreUnevenlySpaced) {
    struct Shape {
        const char* what;
        // Changes the list (and its model) after it was built by appending.
        std::function<void(KPlugConnectionList&, std::vector<Model>&, std::vector<KPlug>&)> change;
    };
    const auto insertAt = [](KPlugConnectionList& list, std::vector<Model>& model, KPlug* plug,
                             int index) {
        list.Insert(index, plug, 3);
        model.insert(model.begin() + index, Model{plug, 3});
    };
    const auto removeAt = [](KPlugConnectionList& list, std::vector<Model>& model, int index) {
        list.RemoveAt(index);
        model.erase(model.begin() + index);
    };
    const Shape shapes[] = {
        {"appended only", [](KPlugConnectionList&, std::vector<Model>&, std::vector<KPlug>&) {}},
        {"one entry inserted at the front",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             insertAt(list, model, &plugs[60], 0);
         }},
        {"two entries inserted near the back",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             insertAt(list, model, &plugs[60], static_cast<int>(model.size()) - 2);
             insertAt(list, model, &plugs[61], static_cast<int>(model.size()) - 1);
         }},
        {"entries removed just behind the front",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>&) {
             removeAt(list, model, 0);
             for (int i = 0; i < 5; ++i) removeAt(list, model, 2);
         }},
        {"both ends inserted into, then the front removed",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             insertAt(list, model, &plugs[60], 1);
             insertAt(list, model, &plugs[61], static_cast<int>(model.size()) - 1);
             for (int i = 0; i < 4; ++i) removeAt(list, model, 0);
         }},
    };
    for (const Shape& shape : shapes) {
        std::vector<KPlug> plugs(63);  // the last one is never listed
        KPlugConnectionList list;
        std::vector<Model> model;
        for (std::size_t i = 0; i < 60; ++i) {
            list.Insert(-1, &plugs[i], 1);
            model.push_back(Model{&plugs[i], 1});
        }
        shape.change(list, model, plugs);
        ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << shape.what;
        // Each plug taken out by itself, from the front half and the back half in turn.
        for (int step = 0; !model.empty(); ++step) {
            const std::size_t at =
                step % 2 ? model.size() - 1 - model.size() / 3 : model.size() / 4;
            ASSERT_TRUE(list.RemoveLast(model[at].plug)) << shape.what << ", step " << step;
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs))
                << shape.what << ", step " << step;
        }
    }
}

// A long list enters its appended entries in its per-plug map only when it is next looked at:
// each change below is made right after a run of appends, with nothing looked up in between, to
// plugs that also have entries from before the run (their last entries among the appended ones).
TEST(KPlugConnectionList, ChangesRightAfterAppendsSeeTheAppendedEntries) {
    struct Change {
        const char* what;
        std::function<void(KPlugConnectionList&, std::vector<Model>&, std::vector<KPlug>&)> make;
    };
    const auto removeAt = [](KPlugConnectionList& list, std::vector<Model>& model, int index) {
        list.RemoveAt(index);
        model.erase(model.begin() + index);
    };
    const Change changes[] = {
        {"an appended entry removed by its index",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>&) {
             removeAt(list, model, static_cast<int>(model.size()) - 3);
         }},
        {"an appended entry removed by its index when it holds the plug",
         [](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             const int index = static_cast<int>(model.size()) - 2;
             ASSERT_TRUE(list.RemoveAtIf(index, &plugs[3], 0, 0));
             model.erase(model.begin() + index);
         }},
        {"an entry from before removed by its index",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>&) {
             removeAt(list, model, 2);
         }},
        {"a plug's last entry, appended, removed by the plug",
         [](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             ASSERT_TRUE(list.RemoveLast(&plugs[3]));
             model.erase(model.begin() + ModelFindLast(model, &plugs[3]));
         }},
        {"the last append withdrawn",
         [](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>&) {
             list.Withdraw(static_cast<int>(model.size()) - 1);
             model.pop_back();
         }},
        {"an entry inserted inside, then withdrawn and another removed",
         [&](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             list.Insert(5, &plugs[3], 7);
             list.Withdraw(5);
             removeAt(list, model, static_cast<int>(model.size()) - 2);
         }},
        {"an entry inserted inside",
         [](KPlugConnectionList& list, std::vector<Model>& model, std::vector<KPlug>& plugs) {
             list.Insert(5, &plugs[3], 7);
             model.insert(model.begin() + 5, Model{&plugs[3], 7});
         }},
        {"a plug listed only among the appends asked about",
         [](KPlugConnectionList& list, std::vector<Model>&, std::vector<KPlug>& plugs) {
             ASSERT_TRUE(list.Contains(&plugs[45]));
             ASSERT_TRUE(list.Contains(&plugs[3]));
             ASSERT_FALSE(list.Contains(&plugs[49]));
         }},
    };
    for (const Change& change : changes) {
        std::vector<KPlug> plugs(50);  // the last one is never listed
        KPlugConnectionList list;
        std::vector<Model> model;
        const auto append = [&](std::size_t plug, int flags) {
            list.Insert(-1, &plugs[plug], static_cast<std::uint8_t>(flags));
            model.push_back(Model{&plugs[plug], flags});
        };
        for (std::size_t i = 0; i < 30; ++i) append(i, 1);
        // Looked up: the map holds every entry so far.
        ASSERT_EQ(list.FindLast(&plugs[3]), 3);
        for (std::size_t i = 30; i < 46; ++i) append(i, 2);
        for (const std::size_t again : {3, 40, 3, 10}) append(again, 4);
        change.make(list, model, plugs);
        ASSERT_NO_FATAL_FAILURE(ExpectSame(list, model, plugs)) << change.what;
    }
}
