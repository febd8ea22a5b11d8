#pragma once
// Checking an options set against a table of expected options, and changing every option away
// from its value.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "core/support/kstring.h"
#include "core/support/ktime.h"
#include "io/kviz_stream_options.h"

// One expected option; the default is the text KVizOptionValueText answers for it.
struct KVizExpectedOption {
    const char* mName;
    const char* mType;
    const char* mLabel;
    const char* mDefault;
};

// The value of an option as a text of its own kind: "true", "0", "2.500000", the text itself,
// "12t" for a time of 12 ticks; "?" when it cannot be read.
inline std::string KVizOptionValueText(const KVizProperty& option) {
    switch (option.GetPropertyDataType().GetType()) {
        case eVizValueBool: {
            bool value = false;
            if (!option.Get(&value, eVizValueBool)) return "?";
            return value ? "true" : "false";
        }
        case eVizValueInteger: {
            int value = -1;
            return option.Get(&value, eVizValueInteger) ? std::to_string(value) : "?";
        }
        case eVizValueFloat: {
            float value = -1.0f;
            return option.Get(&value, eVizValueFloat) ? std::to_string(value) : "?";
        }
        case eVizValueDouble: {
            double value = -1.0;
            return option.Get(&value, eVizValueDouble) ? std::to_string(value) : "?";
        }
        case eVizValueString: {
            KString value;
            return option.Get(&value, eVizValueString) ? std::string(value.Buffer()) : "?";
        }
        case eVizValueTime: {
            KTime value;
            return option.Get(&value, eVizValueTime) ? std::to_string(value.Get()) + "t" : "?";
        }
        default:
            return "?";
    }
}

// The value text of a freshly made option of the data type.
inline std::string KVizCreationValueText(const char* type) {
    if (std::strcmp(type, "Bool") == 0) return "false";
    if (std::strcmp(type, "Integer") == 0) return "0";
    if (std::strcmp(type, "Number") == 0) return std::to_string(0.0);
    if (std::strcmp(type, "Time") == 0) return "0t";
    return "";
}

// Checks every option of the set against the table: count, order, name, data type, label, look-up
// by name, and the value: the row's default, or with creationValues the data type's zero.
inline void KVizExpectOptionTable(const KVizStreamOptions& options, const KVizExpectedOption* table,
                                  std::size_t count, bool creationValues = false) {
    ASSERT_EQ(options.GetPropertyCount(), static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const KVizExpectedOption& row = table[i];
        const KVizProperty option = options.GetProperty(static_cast<int>(i));
        ASSERT_TRUE(option.IsValid()) << i;
        EXPECT_STREQ(option.GetName().Buffer(), row.mName) << i;
        EXPECT_STREQ(option.GetPropertyDataType().GetName(), row.mType) << row.mName;
        EXPECT_STREQ(option.GetLabel(false).Buffer(), row.mLabel) << row.mName;
        const std::string expected =
            creationValues ? KVizCreationValueText(row.mType) : row.mDefault;
        EXPECT_EQ(KVizOptionValueText(option), expected) << row.mName;
        EXPECT_EQ(options.GetOption(row.mName), option) << row.mName;
    }
}

template <std::size_t N>
void KVizExpectOptionTable(const KVizStreamOptions& options, const KVizExpectedOption (&table)[N]) {
    KVizExpectOptionTable(options, table, N);
}

// Moves every option away from both its default and its creation value: bools flipped, integers
// 5, doubles 2.5, times 7 ticks, texts "changed".
inline void KVizChangeEveryOption(KVizStreamOptions& options) {
    for (int i = 0; i < options.GetPropertyCount(); ++i) {
        KVizProperty option = options.GetProperty(i);
        switch (option.GetPropertyDataType().GetType()) {
            case eVizValueBool:
                EXPECT_TRUE(option.SetBool(!option.GetBool()));
                break;
            case eVizValueInteger:
                EXPECT_TRUE(option.SetInt(5));
                break;
            case eVizValueDouble:
                EXPECT_TRUE(option.SetDouble(2.5));
                break;
            case eVizValueTime: {
                const KTime time(7);
                EXPECT_TRUE(option.Set(&time, eVizValueTime));
                break;
            }
            default: {
                const KString text("changed");
                EXPECT_TRUE(option.Set(&text, eVizValueString));
            }
        }
    }
}
