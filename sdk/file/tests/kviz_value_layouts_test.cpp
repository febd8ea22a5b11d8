// Long binary value lists of mixed types, attached as a block parse attaches them: the offsets of
// the values must be those a plain walk over the type bytes gives, however the layouts of the
// values repeat, change or break off, and a list the walk refuses must be refused.
#include "file/kviz_field_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kviz_value_layouts_test {

// A list under construction: its bytes and the number of values.
struct List {
    std::vector<unsigned char> bytes;
    std::uint32_t count = 0;
    bool bigEndian = false;

    // A value of fixed size; its payload bytes are the given byte, so that payloads may hold
    // bytes that read as type letters.
    void Fixed(char type, unsigned char payload = 0) {
        const std::size_t size = type == 'C' ? 1 : (type == 'F' || type == 'I') ? 4 : 8;
        bytes.push_back(static_cast<unsigned char>(type));
        bytes.insert(bytes.end(), size, payload);
        ++count;
    }
    void Text(const std::string& text) {
        bytes.push_back('S');
        const auto n = static_cast<std::uint32_t>(text.size());
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<unsigned char>(n >> (8 * (bigEndian ? 3 - b : b))));
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
        ++count;
    }
    // Values given as their type letters ('S' a text of three letters).
    void Values(const char* types, unsigned char payload = 0) {
        for (const char* t = types; *t; ++t) *t == 'S' ? Text("abc") : Fixed(*t, payload);
    }
    void Repeat(const char* types, int times, unsigned char payload = 0) {
        for (int i = 0; i < times; ++i) Values(types, payload);
    }
};

// The offsets a walk over the type bytes gives, each the place of a payload; empty when the
// walk refuses the list.
std::vector<std::uint32_t> Walk(const List& list, std::uint32_t count) {
    std::vector<std::uint32_t> offsets;
    std::size_t at = 0;
    const std::size_t length = list.bytes.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at >= length) return {};
        const char type = static_cast<char>(list.bytes[at]);
        offsets.push_back(static_cast<std::uint32_t>(at + 1));
        std::size_t size = 0;
        switch (type) {
            case 'C': size = 1; break;
            case 'F':
            case 'I': size = 4; break;
            case 'D':
            case 'L': size = 8; break;
            case 'S':
            case 'R': {
                if (at + 5 > length) return {};
                std::uint32_t n = 0;
                for (int b = 0; b < 4; ++b) {
                    const int shift = 8 * (list.bigEndian ? 3 - b : b);
                    n |= std::uint32_t{list.bytes[at + 1 + b]} << shift;
                }
                size = 4 + std::size_t{n};
                break;
            }
            default: return {};
        }
        at += 1 + size;
        if (at > length) return {};
    }
    return offsets;
}

struct LayoutCase {
    const char* name;
    List list;
    std::uint32_t count;  // the count the record states
};

LayoutCase Case(const char* name, List list, long extraCount = 0) {
    const auto count = static_cast<std::uint32_t>(static_cast<long>(list.count) + extraCount);
    return {name, std::move(list), count};
}

std::vector<LayoutCase> Cases() {
    std::vector<LayoutCase> cases;
    const char* const kKey = "LDCCDDCDD";  // a weighted user key
    {
        List list;
        list.Repeat(kKey, 100, 'L');
        cases.push_back(Case("keys whose payloads hold type letters", list));
    }
    {
        List list;
        list.Repeat(kKey, 40);
        list.Repeat("LDCCDDC", 30);  // unweighted keys
        list.Repeat("LDC", 5);       // linear keys
        list.Repeat(kKey, 40);
        cases.push_back(Case("layouts changing between runs", list));
    }
    {
        List list;
        list.Repeat("LDSC", 30);
        list.Repeat(kKey, 20);
        list.Repeat("LSD", 20);
        cases.push_back(Case("runs holding texts", list));
    }
    {
        List list;
        list.bigEndian = true;
        list.Repeat("LDSC", 10);
        list.Repeat(kKey, 20);
        cases.push_back(Case("big-endian texts among repeats", list));
    }
    {
        List list;
        for (int run = 0; run < 10; ++run) {
            list.Values("L");
            list.Repeat("D", 40);  // a run longer than any layout kept
        }
        cases.push_back(Case("runs too long for a layout", list));
    }
    {
        List list;
        list.Repeat(kKey, 50);
        list.bytes.insert(list.bytes.end(), 5, 0);
        cases.push_back(Case("bytes after the last value", list));
    }
    {
        List list;
        list.Repeat(kKey, 50);
        list.bytes[9 * 60 * 1 + 18] = 'Q';  // a letter's type byte deep in the repeats
        list.bytes[30 * 60 + 18] = 'Q';
        cases.push_back(Case("an unknown type in a repeat", list));
    }
    {
        List list;
        list.Repeat(kKey, 50);
        list.bytes[20 * 60 + 9] = 'L';  // a double turned 64-bit int: of the same size
        cases.push_back(Case("a repeat whose type changes", list));
        list.bytes[20 * 60 + 9] = 'C';  // a double turned letter: the rest no longer lines up
        cases.push_back(Case("a repeat that breaks off", list));
    }
    {
        // Repeats are checked two at a time: a change in either of two checked together, at the
        // first repeats and the last, with an odd and an even number of repeats after the first
        // key, whose walk finds the layout.
        for (const int keys : {50, 51}) {
            for (const int at : {1, 2, 3, 4, keys - 2, keys - 1}) {
                List list;
                list.Repeat(kKey, keys);
                list.bytes[at * 60 + 31] = 'L';  // a slope of the same size
                cases.push_back(Case("a change in one of two repeats checked together", list));
                list.bytes[at * 60 + 31] = 'I';  // a slope of another size: the rest breaks off
                cases.push_back(Case("a break in one of two repeats checked together", list));
            }
            List list;
            list.Repeat(kKey, keys);
            cases.push_back(Case("keys alike to the last", list));
        }
    }
    {
        // Layouts of more than 64 bytes, and of a few bytes, each between shorter ones.
        List list;
        list.Repeat("LDCCDDCDDDDL", 30);
        list.Repeat("LC", 40);
        list.Repeat("LDCCDDCDDDDL", 30);
        cases.push_back(Case("wide and narrow layouts", list));
        list.bytes[20 * 87 + 78] = 'Q';  // a type byte in the wide layout's last word
        cases.push_back(Case("an unknown type in a wide repeat", list));
    }
    {
        // Offsets filling their room exactly: the block's first room of 64, and a run past 64 Ki
        // that gets room of its own, each ending in repeats whose count is no multiple of four.
        List list;
        list.Repeat(kKey, 7);
        list.Values("L");
        cases.push_back(Case("offsets filling the first room", list));
        List own;
        own.Repeat(kKey, 7282);
        cases.push_back(Case("offsets in a room of their own", own));
        List narrow;
        narrow.Repeat("LDC", 21);
        narrow.Values("L");
        cases.push_back(Case("narrow repeats filling the first room", narrow));
    }
    {
        List list;
        list.Repeat(kKey, 50);
        list.bytes.resize(list.bytes.size() - 3);
        cases.push_back(Case("the last value cut short", list));
    }
    {
        List list;
        list.Repeat(kKey, 50);
        cases.push_back(Case("more values stated than held", list, 9));
        cases.push_back(Case("fewer values stated than held", list, -13));
    }
    return cases;
}

TEST(KVizValueLayouts, OffsetsAreThoseOfAWalkAndRefusalsTheSame) {
    for (const LayoutCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> walked = Walk(c.list, c.count);
        KVizValueTable table;
        KVizFieldValues values(&table);
        const auto length = static_cast<std::uint32_t>(c.list.bytes.size());
        const bool attached =
            values.SetBinary(c.count, length, c.list.bytes.data(), c.list.bigEndian);
        ASSERT_EQ(attached, !walked.empty());
        if (!attached) continue;
        ASSERT_EQ(values.GetValueCount(), static_cast<int>(c.count));
        for (std::uint32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(values.GetValueType(static_cast<int>(i)),
                      static_cast<char>(c.list.bytes[walked[i] - 1]))
                << "value " << i;
        }
        const unsigned char* bytes = nullptr;
        const std::uint32_t* offsets = nullptr;
        if (!c.list.bigEndian && values.GetMixedRun(bytes, offsets)) {
            ASSERT_EQ(bytes, c.list.bytes.data());
            EXPECT_EQ(std::vector<std::uint32_t>(offsets, offsets + c.count), walked);
        }
    }
}

}  // namespace kviz_value_layouts_test
