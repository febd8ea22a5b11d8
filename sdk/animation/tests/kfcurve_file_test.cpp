// The file form of a function curve: round trips in every file form, the exact values of each key
// kind, the older key versions from hand-written files and damaged key lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/kfcurve.h"
#include "kfcurve_test_support.h"
#include "viz_test_file.h"

namespace {

using viz_test::Form;

struct FileCurveDeleter {
    void operator()(KFCurve* curve) const { KFCurve::Destroy(curve); }
};
using FileCurvePtr = std::unique_ptr<KFCurve, FileCurveDeleter>;

// One key of every interpolation, tangent, weight and constant form.
FileCurvePtr EveryFormCurve() {
    FileCurvePtr curve(KFCurve::Create());
    KFCurve& c = *curve;
    c.SetDefaultValue(-2.5f);
    const float color[3] = {0.25f, 0.5f, 0.75f};
    c.SetColor(color);
    int i = 0;
    c.KeySet(i++, Sec(0), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0.25f, 0.5f);
    c.KeySet(i++, Sec(1), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO_BREAK, 0.3f,
             -0.1f, KFCURVE_WEIGHT_RIGHT, 0.2f);
    c.KeySet(i++, Sec(2), 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    c.KeySet(i++, Sec(3), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    c.GetKeyRecord(i - 1)->SetFlags(c.GetKeyRecord(i - 1)->GetFlags() | KFCURVE_TANGENT_CLAMP);
    c.KeySetTCB(i++, Sec(4), 5.0f, 0.1f, -0.2f, 0.3f);
    c.KeySet(i++, Sec(5), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1.0f, -1.0f);
    c.KeySet(i++, Sec(6), 0.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2.0f, 0.5f,
             KFCURVE_WEIGHT_RIGHT, 0.5f);
    c.KeySet(i++, Sec(7), 4.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, -3.0f, 1.5f,
             KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_DEFAULT_WEIGHT, 0.7f);
    c.KeySet(i++, Sec(8), 4.5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER_BREAK, 0.5f,
             0.25f, KFCURVE_WEIGHT_MASK, 0.125f, 0.875f);
    c.KeySet(i++, Sec(9), -1.0f, KFCURVE_INTERPOLATION_LINEAR);
    c.KeySet(i++, Sec(10), 6.0f, KFCURVE_INTERPOLATION_CONSTANT);
    c.KeySet(i++, Sec(11), 7.0f, KFCURVE_INTERPOLATION_CONSTANT);
    c.KeySetConstantMode(i - 1, KFCURVE_CONSTANT_NEXT);
    c.KeySet(i++, Sec(12.5), 8.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    c.SetPreExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION);
    c.SetPreExtrapolationCount(3);
    c.SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_MIRROR);
    c.SetPostExtrapolationCount(-2);
    return curve;
}

// The flag bits a key's file form carries, by its interpolation.
int KeptFlags(const KFCurveKeyRecord& key) {
    switch (key.GetInterpolation()) {
        case KFCURVE_INTERPOLATION_CONSTANT:
            return key.GetFlags() & (KFCURVE_INTERPOLATION_MASK | KFCURVE_CONSTANT_NEXT);
        case KFCURVE_INTERPOLATION_CUBIC:
            return key.GetFlags() & (KFCURVE_INTERPOLATION_MASK | KFCURVE_TANGENT_MASK_WITH_CLAMP |
                                     KFCURVE_WEIGHT_MASK);
        default: return key.GetFlags() & KFCURVE_INTERPOLATION_MASK;
    }
}

void ExpectSameCurve(const KFCurve& a, const KFCurve& b) {
    EXPECT_EQ(a.GetDefaultValue(), b.GetDefaultValue());
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
    for (int i = 0; i < a.GetKeyCount(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        const KFCurveKeyRecord& x = *a.GetKeyRecord(i);
        const KFCurveKeyRecord& y = *b.GetKeyRecord(i);
        EXPECT_EQ(x.GetTime().Get(), y.GetTime().Get());
        EXPECT_EQ(x.GetValue(), y.GetValue());
        EXPECT_EQ(KeptFlags(x), KeptFlags(y));
        if (x.GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC) continue;
        if (x.GetTangentMode() == KFCURVE_TANGENT_TCB) {
            for (int d = 0; d < 3; ++d) EXPECT_EQ(x.GetDataRaw(d), y.GetDataRaw(d));
            continue;
        }
        for (int d = 0; d < 2; ++d) EXPECT_EQ(x.GetDataFloat(d), y.GetDataFloat(d)) << d;
        if (x.GetTangentWeightMode() & KFCURVE_WEIGHT_RIGHT) {
            EXPECT_EQ(x.GetDataFloat(2), y.GetDataFloat(2));
        }
        if (x.GetTangentWeightMode() & KFCURVE_WEIGHT_NEXT_LEFT) {
            EXPECT_EQ(x.GetDataFloat(3), y.GetDataFloat(3));
        }
    }
    EXPECT_EQ(a.GetPreExtrapolationMode(), b.GetPreExtrapolationMode());
    EXPECT_EQ(a.GetPreExtrapolationCount(), b.GetPreExtrapolationCount());
    EXPECT_EQ(a.GetPostExtrapolationMode(), b.GetPostExtrapolationMode());
    EXPECT_EQ(a.GetPostExtrapolationCount(), b.GetPostExtrapolationCount());
}

void StoreInBlock(KViz& viz, const KFCurve& curve, bool onlyDefault, bool color, bool legacy) {
    viz.FieldWriteBegin("Curve");
    viz.FieldWriteBlockBegin();
    curve.Store(&viz, onlyDefault, color, legacy);
    viz.FieldWriteBlockEnd();
    viz.FieldWriteEnd();
}

FileCurvePtr ReadBlock(KViz& viz, bool onlyDefault = false, bool color = true) {
    if (!viz.FieldReadBegin("Curve") || !viz.FieldReadBlockBegin()) return nullptr;
    FileCurvePtr curve(KFCurve::ReadNewFromFile(&viz, onlyDefault, color));
    viz.FieldReadBlockEnd();
    return curve;
}

// A curve whose "Key" list is written by writeKeys, claiming keyCount keys, read back from a
// file of that form.
FileCurvePtr ReadWrittenKeys(Form form, int keyCount, const std::function<void(KViz&)>& writeKeys) {
    FileCurvePtr read;
    viz_test::RoundTrip(
        form,
        [&](KViz& viz) {
            viz.FieldWriteBegin("Curve");
            viz.FieldWriteBlockBegin();
            viz.FieldWriteBegin("Default"), viz.FieldWriteDouble(0), viz.FieldWriteEnd();
            viz.FieldWriteBegin("KeyVer"), viz.FieldWriteInt(4005), viz.FieldWriteEnd();
            viz.FieldWriteBegin("KeyCount"), viz.FieldWriteInt(keyCount), viz.FieldWriteEnd();
            viz.FieldWriteBegin("Key");
            writeKeys(viz);
            viz.FieldWriteEnd();
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        },
        [&](KViz& viz) { read = ReadBlock(viz); });
    return read;
}

// A binary curve whose "Key" list is written by hand, claiming keyCount keys, read back.
FileCurvePtr ReadHandWrittenKeys(int keyCount, void (*writeKeys)(KViz&)) {
    return ReadWrittenKeys(Form::kBinary, keyCount, writeKeys);
}

class KFCurveFileForms : public ::testing::TestWithParam<Form> {};

TEST_P(KFCurveFileForms, EveryKeyFormRoundTrips) {
    const FileCurvePtr written = EveryFormCurve();
    FileCurvePtr read;
    viz_test::RoundTrip(
        GetParam(), [&](KViz& viz) { StoreInBlock(viz, *written, false, true, false); },
        [&](KViz& viz) { read = ReadBlock(viz); });
    ASSERT_TRUE(read);
    ExpectSameCurve(*written, *read);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(read->GetColor()[c], written->GetColor()[c]);
    // The same curve evaluates the same everywhere, extrapolation included.
    for (double s = -15.0; s < 40.0; s += 0.37) {
        EXPECT_FLOAT_EQ(written->Evaluate(Sec(s)), read->Evaluate(Sec(s))) << s;
    }
}

TEST_P(KFCurveFileForms, LegacyFormKeepsTheShape) {
    const FileCurvePtr written = EveryFormCurve();
    // The legacy form has no clamp letters.
    KFCurveKeyRecord* clamped = written->GetKeyRecord(3);
    clamped->SetFlags(clamped->GetFlags() & ~KFCURVE_TANGENT_CLAMP);
    written->InvalidateCache();
    FileCurvePtr read;
    viz_test::RoundTrip(
        GetParam(), [&](KViz& viz) { StoreInBlock(viz, *written, false, false, true); },
        [&](KViz& viz) { read = ReadBlock(viz, false, false); });
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetKeyCount(), written->GetKeyCount());
    for (int i = 0; i < written->GetKeyCount(); ++i) {
        EXPECT_EQ(read->GetKeyTime(i).Get(), written->GetKeyTime(i).Get());
        EXPECT_EQ(read->GetKeyValue(i), written->GetKeyValue(i));
    }
    // Auto tangents come back as the slopes they had at the keys; between keys the explicit
    // slopes of the older form follow the auto shape closely but not exactly.
    for (double s = 0.0; s < 12.5; s += 0.25) {
        EXPECT_NEAR(written->Evaluate(Sec(s)), read->Evaluate(Sec(s)), 1e-2) << s;
    }
    for (int i = 0; i + 1 < written->GetKeyCount(); ++i) {
        EXPECT_NEAR(written->GetRightDerivative(i), read->GetRightDerivative(i), 1e-4) << i;
    }
}

TEST_P(KFCurveFileForms, DefaultOnlyAndEmptyCurves) {
    const FileCurvePtr full = EveryFormCurve();
    FileCurvePtr empty(KFCurve::Create());
    empty->SetDefaultValue(4.0f);
    FileCurvePtr readFull, readEmpty;
    viz_test::RoundTrip(
        GetParam(),
        [&](KViz& viz) {
            StoreInBlock(viz, *full, true, false, false);
            viz.FieldWriteBegin("Other");
            viz.FieldWriteBlockBegin();
            empty->Store(&viz, false, false, false);
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        },
        [&](KViz& viz) {
            readFull = ReadBlock(viz);
            ASSERT_TRUE(viz.FieldReadBegin("Other") && viz.FieldReadBlockBegin());
            EXPECT_EQ(viz.FieldReadGetCount(), 1);  // only "Default"
            readEmpty.reset(KFCurve::ReadNewFromFile(&viz, false, false));
            viz.FieldReadBlockEnd();
        });
    ASSERT_TRUE(readFull && readEmpty);
    EXPECT_EQ(readFull->GetKeyCount(), 0);
    EXPECT_EQ(readFull->GetDefaultValue(), -2.5f);
    EXPECT_EQ(readEmpty->GetKeyCount(), 0);
    EXPECT_EQ(readEmpty->GetDefaultValue(), 4.0f);
}

TEST_P(KFCurveFileForms, RecordsPastTheReadKeysAreCleared) {
    // A key set past the count leaves cleared keys between it and the last one. After a read,
    // those are the records the storage holds past the keys read, and the storage may be that
    // of a curve just released, its records still as it wrote them: they must be cleared all the
    // same, in a partly used block as in the blocks made whole.
    const KFCurveKeyRecord cleared;
    for (const int count : {1, 30, 100}) {
        FileCurvePtr written(KFCurve::Create());
        for (int k = 0; k < count; ++k) {
            written->KeySet(k, Sec(k + 1), 3.0f + static_cast<float>(k));
        }
        {
            FileCurvePtr released(KFCurve::Create());
            for (int k = 0; k < count + 50; ++k) {
                released->KeySet(k, Sec(k + 1), 9.0f, KFCURVE_INTERPOLATION_LINEAR);
            }
        }
        FileCurvePtr read;
        viz_test::RoundTrip(
            GetParam(), [&](KViz& viz) { StoreInBlock(viz, *written, false, false, false); },
            [&](KViz& viz) { read = ReadBlock(viz); });
        ASSERT_TRUE(read) << count;
        ASSERT_EQ(read->GetKeyCount(), count);
        ExpectSameCurve(*written, *read);
        constexpr int kGap = 5;
        ASSERT_TRUE(read->KeySet(count + kGap, Sec(count + 100), 1.0f)) << count;
        for (int k = count; k < count + kGap; ++k) {
            const KFCurveKeyRecord* record = read->GetKeyRecord(k);
            ASSERT_TRUE(record) << count;
            EXPECT_EQ(std::memcmp(record, &cleared, sizeof cleared), 0) << count << ": key " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, KFCurveFileForms,
                         ::testing::Values(Form::kBinary, Form::kAscii, Form::kEncrypted),
                         [](const auto& info) { return viz_test::FormName(info.param); });

// The values of the "Key" list as the text form writes them.
std::vector<std::string> KeyTokens(const KFCurve& curve, bool legacy = false) {
    std::vector<std::string> tokens;
    viz_test::RoundTrip(
        Form::kAscii, [&](KViz& viz) { StoreInBlock(viz, curve, false, false, legacy); },
        [&](KViz& viz) {
            ASSERT_TRUE(viz.FieldReadBegin("Curve") && viz.FieldReadBlockBegin());
            EXPECT_EQ(viz.FieldReadNamedInt("KeyVer", 0), 4005);
            ASSERT_TRUE(viz.FieldReadBegin("Key"));
            while (viz.FieldReadGetRemainingValueCount() > 0) {
                tokens.emplace_back(viz.FieldReadString());
            }
        });
    return tokens;
}

struct KeyCase {
    const char* name;
    void (*build)(KFCurve&);
    std::vector<std::string> tokens;  // after the first key's time and value
};

TEST(KFCurveFileKeys, LettersOfEachKeyKind) {
    const KeyCase cases[] = {
        {"linear", [](KFCurve& c) { c.KeySet(0, Sec(1), 2.0f, KFCURVE_INTERPOLATION_LINEAR); },
         {"L"}},
        {"auto zero", [](KFCurve& c) { c.KeySet(0, Sec(1), 2.0f); }, {"U", "a", "n"}},
        {"auto clamp",
         [](KFCurve& c) {
             c.KeySet(0, Sec(1), 2.0f);
             c.GetKeyRecord(0)->SetFlags(c.GetKeyRecord(0)->GetFlags() | KFCURVE_TANGENT_CLAMP);
         },
         {"U", "a", "c"}},
        {"user right weight",
         [](KFCurve& c) {
             c.KeySet(0, Sec(1), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1.0f,
                      -1.0f, KFCURVE_WEIGHT_RIGHT, 0.5f);
         },
         {"U", "s", "1", "-1", "r", "0.499949991703033"}},
        {"tcb", [](KFCurve& c) { c.KeySetTCB(0, Sec(1), 2.0f, 0.5f, -0.25f, 0.125f); },
         {"U", "t", "0.5", "-0.25", "0.125"}},
        {"constant next",
         [](KFCurve& c) {
             c.KeySet(0, Sec(1), 2.0f, KFCURVE_INTERPOLATION_CONSTANT);
             c.KeySetConstantMode(0, KFCURVE_CONSTANT_NEXT);
         },
         {"C", "n"}},
        {"auto with biases",
         [](KFCurve& c) {
             c.KeySet(0, Sec(1), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO_BREAK,
                      0.5f, 0.25f, KFCURVE_WEIGHT_MASK, 0.25f, 0.5f);
         },
         {"U", "q", "0.5", "0.25", "a", "0.24992498755455", "0.499949991703033", "n"}},
    };
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(test.name);
        FileCurvePtr curve(KFCurve::Create());
        test.build(*curve);
        std::vector<std::string> tokens = KeyTokens(*curve);
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_EQ(tokens[0], std::to_string(Sec(1).Get()));
        EXPECT_EQ(tokens[1], "2");
        EXPECT_EQ(std::vector<std::string>(tokens.begin() + 2, tokens.end()), test.tokens);
    }
}

TEST(KFCurveFileKeys, ExtrapolationBlocksOnlyWhenTheyCarrySomething) {
    FileCurvePtr curve(KFCurve::Create());
    curve->KeySet(0, Sec(0), 1.0f);
    curve->SetPreExtrapolationMode(KFCURVE_EXTRAPOLATION_CONSTANT);
    curve->SetPostExtrapolationMode(KFCURVE_EXTRAPOLATION_REPETITION);
    curve->SetPostExtrapolationCount(3);
    viz_test::RoundTrip(
        Form::kBinary, [&](KViz& viz) { StoreInBlock(viz, *curve, false, false, false); },
        [&](KViz& viz) {
            ASSERT_TRUE(viz.FieldReadBegin("Curve") && viz.FieldReadBlockBegin());
            EXPECT_EQ(viz.FieldReadGetCountOf("Pre-Extrapolation"), 0);
            ASSERT_TRUE(viz.FieldReadBegin("Post-Extrapolation") && viz.FieldReadBlockBegin());
            EXPECT_EQ(viz.FieldReadNamedChar("Type", 0), 'R');
            EXPECT_EQ(viz.FieldReadNamedInt("Repetition", 0), 3);
        });
}

FileCurvePtr ReadFixture(const char* name) {
    KViz viz;
    const std::string path = viz_test::Fixture(name);
    if (!viz.OpenFile(path.c_str(), false, true, nullptr)) {
        ADD_FAILURE() << path << ": " << viz.GetLastErrorString();
        return nullptr;
    }
    return ReadBlock(viz);
}

TEST(KFCurveFileOlderVersions, Version4003HasNoClampOrConstantLetters) {
    const FileCurvePtr curve = ReadFixture("kfcurve/keyver_4003.viz");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->GetDefaultValue(), 1.5f);
    ASSERT_EQ(curve->GetKeyCount(), 4);
    EXPECT_EQ(curve->GetKeyInterpolation(0), KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_EQ(curve->GetKeyTangentMode(1, true), KFCURVE_TANGENT_AUTO);
    // An auto key after a linear one starts with a bias of -100 before 4004.
    EXPECT_EQ(curve->GetKeyDataFloat(1, 0), -100.0f);
    EXPECT_EQ(curve->GetKeyInterpolation(2), KFCURVE_INTERPOLATION_CONSTANT);
    EXPECT_EQ(curve->GetKeyConstantMode(2), KFCURVE_CONSTANT_STANDARD);
    // ...and the constant key after the auto key gets its incoming bias set to 100.
    EXPECT_EQ(curve->GetKeyDataFloat(1, 1), 100.0f);
    EXPECT_EQ(curve->GetKeyTangentMode(3), KFCURVE_TANGENT_USER);
    EXPECT_EQ(curve->GetKeyDataFloat(3, 0), 0.5f);
    EXPECT_EQ(curve->GetKeyTangentWeightMode(3), KFCURVE_WEIGHT_NONE);
    EXPECT_EQ(curve->GetKeyTime(3).Get(), Sec(3).Get());
}

TEST(KFCurveFileOlderVersions, Version4000AutoKeysCarryOneMoreNumber) {
    const FileCurvePtr curve = ReadFixture("kfcurve/keyver_4000.viz");
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->GetKeyCount(), 2);
    EXPECT_EQ(curve->GetKeyDataFloat(0, 1), 0.25f);
    EXPECT_EQ(curve->GetKeyValue(1), 1.0f);
    EXPECT_EQ(curve->GetKeyTime(1).Get(), Sec(1).Get());
}

TEST(KFCurveFileOlderVersions, BeforeVersion4000TangentsAreConverted) {
    const FileCurvePtr curve = ReadFixture("kfcurve/keyver_3000.viz");
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->GetKeyCount(), 3);
    EXPECT_EQ(curve->GetKeyTangentMode(0), KFCURVE_TANGENT_TCB);
    EXPECT_EQ(curve->GetKeyDataRaw(0, 0), 0.5f);
    // A user key after a TCB key becomes user with break; the last key becomes cubic.
    EXPECT_EQ(curve->GetKeyTangentMode(1), KFCURVE_TANGENT_USER_BREAK);
    EXPECT_EQ(curve->GetKeyDataFloat(1, 0), 2.0f);
    EXPECT_EQ(curve->GetKeyInterpolation(2), KFCURVE_INTERPOLATION_CUBIC);
    for (double s = 0.0; s <= 2.0; s += 0.125) {
        EXPECT_TRUE(std::isfinite(curve->Evaluate(Sec(s))));
    }
}

TEST(KFCurveFileDamage, BadKeysDroppedAndCountCapped) {
    const FileCurvePtr curve = ReadFixture("kfcurve/damaged.viz");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->GetDefaultValue(), 7.0f);
    ASSERT_EQ(curve->GetKeyCount(), 3);
    EXPECT_EQ(curve->GetKeyValue(0), 1.0f);
    EXPECT_EQ(curve->GetKeyValue(1), 2.0f);
    EXPECT_EQ(curve->GetKeyValue(2), 5.0f);
    EXPECT_EQ(curve->GetPreExtrapolationMode(), KFCURVE_EXTRAPOLATION_REPETITION);
    EXPECT_EQ(curve->GetPreExtrapolationCount(), 3);
}

// Binary lists whose values have the wrong kinds: every key is consumed as far as its letters
// say and the damaged ones are dropped.
TEST(KFCurveFileDamage, MistypedBinaryValues) {
    struct Case {
        const char* name;
        void (*write)(KViz&);
        int keys;
    };
    const Case cases[] = {
        {"string for a letter",
         [](KViz& viz) {
             viz.FieldWriteInt64(0), viz.FieldWriteDouble(1), viz.FieldWriteString("L");
             viz.FieldWriteInt64(10), viz.FieldWriteDouble(2), viz.FieldWriteChar('L');
         },
         1},
        {"int for a value",
         [](KViz& viz) {
             viz.FieldWriteInt64(0), viz.FieldWriteInt(1), viz.FieldWriteChar('L');
             viz.FieldWriteInt64(10), viz.FieldWriteFloat(2), viz.FieldWriteChar('L');
         },
         1},
        {"smallest time",
         [](KViz& viz) {
             viz.FieldWriteInt64(INT64_MIN), viz.FieldWriteDouble(1), viz.FieldWriteChar('L');
             viz.FieldWriteInt64(10), viz.FieldWriteDouble(2), viz.FieldWriteChar('L');
         },
         1},
        {"unknown tangent", [](KViz& viz) {
             viz.FieldWriteInt64(0), viz.FieldWriteDouble(1), viz.FieldWriteChar('U');
             viz.FieldWriteChar('z');
             viz.FieldWriteInt64(10), viz.FieldWriteDouble(2), viz.FieldWriteChar('U');
             viz.FieldWriteChar('a'), viz.FieldWriteChar('n');
         },
         1},
        {"truncated", [](KViz& viz) {
             viz.FieldWriteInt64(0), viz.FieldWriteDouble(1), viz.FieldWriteChar('U');
             viz.FieldWriteChar('s'), viz.FieldWriteDouble(1);
         },
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FileCurvePtr read = ReadHandWrittenKeys(1 << 30, test.write);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetKeyCount(), test.keys);
    }
}

TEST(KFCurveFileRead, NoDefaultFieldChangesNothing) {
    FileCurvePtr curve(KFCurve::Create());
    curve->KeySet(0, Sec(0), 1.0f);
    viz_test::RoundTrip(
        Form::kBinary,
        [&](KViz& viz) {
            viz.FieldWriteBegin("Curve");
            viz.FieldWriteBlockBegin();
            viz.FieldWriteBegin("KeyVer"), viz.FieldWriteInt(4005), viz.FieldWriteEnd();
            viz.FieldWriteBlockEnd();
            viz.FieldWriteEnd();
        },
        [&](KViz& viz) {
            ASSERT_TRUE(viz.FieldReadBegin("Curve") && viz.FieldReadBlockBegin());
            EXPECT_EQ(KFCurve::ReadFromFile(&viz, curve.get(), false, false), nullptr);
        });
    EXPECT_EQ(curve->GetKeyCount(), 1);
}

// What a read tells of itself: ReadFromFile clears the curve first, which its listeners hear and
// its change counter counts; Retrieve then rebuilds it silently, its own clear counted but not
// heard. Alike for a curve with keys and one without, whose clear frees nothing.
TEST(KFCurveFileRead, ChangesCountedAndHeard) {
    struct Case {
        const char* name;
        int keysBefore;
        bool retrieveOnly;
        int counted;
        int heard;
    };
    const Case cases[] = {
        {"read into an empty curve", 0, false, 4, 1},
        {"read into a curve with keys", 3, false, 4, 1},
        {"retrieve into an empty curve", 0, true, 2, 0},
        {"retrieve into a curve with keys", 3, true, 2, 0},
    };
    const FileCurvePtr source = EveryFormCurve();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Made before the curve, which calls its listeners once more as it dies.
        int heard = 0;
        FileCurvePtr curve(KFCurve::Create());
        for (int k = 0; k < test.keysBefore; ++k) curve->KeySet(k, Sec(k), 1.0f);
        curve->RegisterCallback(
            [](KFCurve*, KFCurveChangeEvent*, void* count) { ++*static_cast<int*>(count); },
            &heard);
        const std::int32_t counter = curve->GetChangeCounter();
        viz_test::RoundTrip(
            Form::kBinary, [&](KViz& viz) { StoreInBlock(viz, *source, false, true, false); },
            [&](KViz& viz) {
                ASSERT_TRUE(viz.FieldReadBegin("Curve") && viz.FieldReadBlockBegin());
                if (test.retrieveOnly) {
                    ASSERT_TRUE(viz.FieldReadBegin("Default"));
                    EXPECT_TRUE(curve->Retrieve(&viz, false, true));
                } else {
                    EXPECT_EQ(KFCurve::ReadFromFile(&viz, curve.get(), false, true), curve.get());
                }
                viz.FieldReadBlockEnd();
            });
        ExpectSameCurve(*source, *curve);
        EXPECT_EQ(curve->GetChangeCounter() - counter, test.counted);
        EXPECT_EQ(heard, test.heard);
    }
}

// Keys of every current form next to one another, so that a weighted key is followed by an auto
// key (which puts the weight it arrives with back to the default), forms read in one walk of a
// binary list sit between forms that are not, and a list ends on a key of each kind.
FileCurvePtr NeighbouringFormsCurve() {
    FileCurvePtr curve(KFCurve::Create());
    KFCurve& c = *curve;
    int i = 0;
    c.KeySet(i++, Sec(0), 1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.5f, -0.5f,
             KFCURVE_WEIGHT_MASK, 0.2f, 0.6f);
    c.KeySet(i++, Sec(1), 2.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    c.KeySet(i++, Sec(2), 1.5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO, 0.25f, 0.5f);
    c.KeySet(i++, Sec(3), 0.5f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER_BREAK, 1.0f,
             2.0f, KFCURVE_WEIGHT_NEXT_LEFT, KFCURVE_DEFAULT_WEIGHT, 0.9f);
    c.KeySet(i++, Sec(4), 3.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO);
    c.GetKeyRecord(i - 1)->SetFlags(c.GetKeyRecord(i - 1)->GetFlags() | KFCURVE_TANGENT_CLAMP);
    c.KeySetTCB(i++, Sec(5), 5.0f, 0.1f, -0.2f, 0.3f);
    c.KeySet(i++, Sec(6), -1.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, -3.0f, 1.5f,
             KFCURVE_WEIGHT_RIGHT, 0.7f);
    c.KeySet(i++, Sec(7), 6.0f, KFCURVE_INTERPOLATION_CONSTANT);
    c.KeySetConstantMode(i - 1, KFCURVE_CONSTANT_NEXT);
    c.KeySet(i++, Sec(8), 7.0f, KFCURVE_INTERPOLATION_LINEAR);
    c.KeySet(i++, Sec(9), 8.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO_BREAK, 0.3f,
             -0.1f, KFCURVE_WEIGHT_RIGHT, 0.2f);
    c.KeySet(i++, Sec(10), 9.0f, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 0.0f, 0.0f);
    return curve;
}

void ExpectSameRecords(const KFCurve& a, const KFCurve& b) {
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount());
    for (int i = 0; i < a.GetKeyCount(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        const KFCurveKeyRecord& x = *a.GetKeyRecord(i);
        const KFCurveKeyRecord& y = *b.GetKeyRecord(i);
        EXPECT_EQ(x.GetTime().Get(), y.GetTime().Get());
        EXPECT_EQ(x.GetValue(), y.GetValue());
        EXPECT_EQ(x.GetFlags(), y.GetFlags());
        for (int d = 0; d < 6; ++d) EXPECT_EQ(x.GetDataFloat(d), y.GetDataFloat(d)) << d;
        for (int d = 0; d < 3; ++d) EXPECT_EQ(x.GetDataRaw(d), y.GetDataRaw(d)) << d;
    }
}

// A binary list is read into the very records its text form gives, every bit of every key alike.
TEST(KFCurveFileKeys, BinaryListsReadAsTheirTextForm) {
    const FileCurvePtr written = NeighbouringFormsCurve();
    FileCurvePtr binary, text;
    viz_test::RoundTrip(
        Form::kBinary, [&](KViz& viz) { StoreInBlock(viz, *written, false, false, false); },
        [&](KViz& viz) { binary = ReadBlock(viz); });
    viz_test::RoundTrip(
        Form::kAscii, [&](KViz& viz) { StoreInBlock(viz, *written, false, false, false); },
        [&](KViz& viz) { text = ReadBlock(viz); });
    ASSERT_TRUE(binary);
    ASSERT_TRUE(text);
    ExpectSameRecords(*text, *binary);
    // The weight the auto key arrives with went back to the default; the others were kept.
    EXPECT_FALSE(binary->GetKeyRecord(0)->GetTangentWeightMode() & KFCURVE_WEIGHT_NEXT_LEFT);
    EXPECT_EQ(binary->GetKeyRecord(0)->GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT),
              written->GetKeyRecord(0)->GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT));
}


// Binary user keys laid out apart from the writer's layout (other value types, a missing weight
// letter, weights cut off by the list's end) are read by their values, not by the places the
// writer's layout puts them at: each key gets exactly what its values say.
TEST(KFCurveFileKeys, UserKeysOutOfTheWritersLayout) {
    struct Expected {
        int flags;
        float slopes[2];
        float weights[2];
    };
    constexpr float kW = KFCURVE_DEFAULT_WEIGHT;
    constexpr int kUser = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_USER;
    struct Case {
        const char* name;
        void (*write)(KViz&);
        std::vector<Expected> keys;
    };
    const Case cases[] = {
        {"float slopes and weights",
         [](KViz& viz) {
             viz.FieldWriteInt64(0), viz.FieldWriteDouble(1), viz.FieldWriteChar('U');
             viz.FieldWriteChar('s'), viz.FieldWriteFloat(0.5f), viz.FieldWriteFloat(-2.0f);
             viz.FieldWriteChar('a'), viz.FieldWriteFloat(0.25f), viz.FieldWriteFloat(0.75f);
         },
         {{kUser | KFCURVE_WEIGHT_MASK, {0.5f, -2.0f}, {0.25f, 0.75f}}}},
        {"no weight letter, then a linear key",
         [](KViz& viz) {
             viz.FieldWriteInt64(0), viz.FieldWriteDouble(1), viz.FieldWriteChar('U');
             viz.FieldWriteChar('b'), viz.FieldWriteDouble(1.5), viz.FieldWriteDouble(3.0);
             viz.FieldWriteInt64(10), viz.FieldWriteDouble(2), viz.FieldWriteChar('L');
         },
         {{kUser | KFCURVE_TANGENT_BREAK, {1.5f, 3.0f}, {kW, kW}},
          {KFCURVE_INTERPOLATION_LINEAR, {0.0f, 0.0f}, {kW, kW}}}},
        {"each weight letter, weights changing from key to key",
         [](KViz& viz) {
             const char letters[] = {'r', 'l', 'a', 'n', 'a'};
             for (int k = 0; k < 5; ++k) {
                 viz.FieldWriteInt64(10 * k), viz.FieldWriteDouble(k), viz.FieldWriteChar('U');
                 viz.FieldWriteChar('s'), viz.FieldWriteDouble(k), viz.FieldWriteDouble(-k);
                 viz.FieldWriteChar(letters[k]);
                 if (letters[k] == 'r' || letters[k] == 'a') viz.FieldWriteDouble(0.125 * (k + 1));
                 if (letters[k] == 'l' || letters[k] == 'a') viz.FieldWriteDouble(0.5 + 0.0625 * k);
             }
         },
         {{kUser | KFCURVE_WEIGHT_RIGHT, {0.0f, 0.0f}, {0.125f, kW}},
          {kUser | KFCURVE_WEIGHT_NEXT_LEFT, {1.0f, -1.0f}, {kW, 0.5625f}},
          {kUser | KFCURVE_WEIGHT_MASK, {2.0f, -2.0f}, {0.375f, 0.625f}},
          {kUser, {3.0f, -3.0f}, {kW, kW}},
          {kUser | KFCURVE_WEIGHT_MASK, {4.0f, -4.0f}, {0.625f, 0.75f}}}},
        {"weights repeated and alternating, the first the default weight widened",
         [](KViz& viz) {
             const double weights[][2] = {{KFCURVE_DEFAULT_WEIGHT, 0.5},
                                          {0.5, 0.5},
                                          {0.5, KFCURVE_DEFAULT_WEIGHT},
                                          {0.25, 0.5}};
             for (int k = 0; k < 4; ++k) {
                 viz.FieldWriteInt64(10 * k), viz.FieldWriteDouble(k), viz.FieldWriteChar('U');
                 viz.FieldWriteChar('s'), viz.FieldWriteDouble(0), viz.FieldWriteDouble(0);
                 viz.FieldWriteChar('a');
                 viz.FieldWriteDouble(weights[k][0]), viz.FieldWriteDouble(weights[k][1]);
             }
         },
         {{kUser | KFCURVE_WEIGHT_MASK, {0.0f, 0.0f}, {kW, 0.5f}},
          {kUser | KFCURVE_WEIGHT_MASK, {0.0f, 0.0f}, {0.5f, 0.5f}},
          {kUser | KFCURVE_WEIGHT_MASK, {0.0f, 0.0f}, {0.5f, kW}},
          {kUser | KFCURVE_WEIGHT_MASK, {0.0f, 0.0f}, {0.25f, 0.5f}}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FileCurvePtr read =
            ReadHandWrittenKeys(static_cast<int>(test.keys.size()), test.write);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->GetKeyCount(), static_cast<int>(test.keys.size()));
        for (int i = 0; i < read->GetKeyCount(); ++i) {
            SCOPED_TRACE("key " + std::to_string(i));
            const KFCurveKeyRecord& key = *read->GetKeyRecord(i);
            const Expected& expected = test.keys[static_cast<std::size_t>(i)];
            EXPECT_EQ(KeptFlags(key), expected.flags);
            if (key.GetInterpolation() != KFCURVE_INTERPOLATION_CUBIC) continue;
            for (int d = 0; d < 2; ++d) EXPECT_EQ(key.GetDataFloat(d), expected.slopes[d]) << d;
            for (int d = 0; d < 2; ++d) {
                EXPECT_EQ(key.GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT + d),
                                KFCurveKeyRecord::FromFixedPoint(
                                    KFCurveKeyRecord::StoredWeight(expected.weights[d])))
                    << d;
            }
        }
    }
}

// Long binary lists of user keys as the writer lays them out, over several blocks of keys, with
// damaged times (repeated, going back, the smallest), keys of other forms between them, every
// weight letter, and values that read as zeros of either sign: each key gets what the text form
// of the same values gives, every bit alike, and the damaged keys are dropped.
TEST(KFCurveFileKeys, WritersUserKeysAmongDamagedAndOtherKeys) {
    struct Key {
        std::int64_t time;
        double value;
        char tangent;  // 's', 'b' or 'a' (an auto key, laid out otherwise)
        double slopes[2];
        char weights;  // 'a', 'r', 'l' or 'n'
        double weight[2];
    };
    constexpr std::int64_t kStep = 1000;
    std::vector<Key> keys;
    const char weightLetters[] = {'a', 'r', 'l', 'n', 'a'};
    for (int k = 0; k < 80; ++k) {
        Key key{kStep * (k + 1), 0.25 * k - 3.0, k % 3 == 1 ? 'b' : 's', {0.5 * k, -0.125 * k},
                weightLetters[k % 5], {0.125 + 0.001 * (k % 4), 0.75 - 0.002 * (k % 3)}};
        keys.push_back(key);
    }
    keys[3].value = -0.0;
    keys[4].slopes[0] = -1e-300;   // a negative zero as a float
    keys[5].slopes[1] = -1e-310;   // below the smallest kept double: a zero
    keys[6].value = 1e-310;
    // Either side of the smallest kept double, negative so that a zero's sign tells them apart:
    // the smallest normal and the largest of its binade are below it, twice the smallest is kept.
    constexpr double kMinNormal = std::numeric_limits<double>::min();
    keys[7].slopes[0] = -kMinNormal;
    keys[8].slopes[1] = -std::nextafter(2 * kMinNormal, 0.0);
    keys[9].value = -2 * kMinNormal;
    keys[10].slopes[0] = -std::numeric_limits<double>::denorm_min();
    keys[24].time = keys[23].time;       // the last key of the first block repeats a time
    keys[25].time = keys[22].time - 1;   // and the first of the next goes back
    keys[26].time = INT64_MIN;
    keys[40].tangent = 'a';
    keys[41].tangent = 'a';
    keys[49].time = keys[48].time;       // a block's last key
    keys[79].time = keys[78].time - 5;   // the list's last key
    const std::set<int> damaged = {24, 25, 26, 49, 79};
    auto write = [&](KViz& viz) {
        for (const Key& key : keys) {
            viz.FieldWriteInt64(key.time), viz.FieldWriteDouble(key.value);
            viz.FieldWriteChar('U'), viz.FieldWriteChar(key.tangent);
            if (key.tangent == 'a') {
                viz.FieldWriteChar('n');
                continue;
            }
            viz.FieldWriteDouble(key.slopes[0]), viz.FieldWriteDouble(key.slopes[1]);
            viz.FieldWriteChar(key.weights);
            if (key.weights == 'a' || key.weights == 'r') viz.FieldWriteDouble(key.weight[0]);
            if (key.weights == 'a') viz.FieldWriteDouble(key.weight[1]);
            if (key.weights == 'l') viz.FieldWriteDouble(key.weight[1]);
        }
    };
    const int count = static_cast<int>(keys.size());
    const FileCurvePtr binary = ReadWrittenKeys(Form::kBinary, count, write);
    const FileCurvePtr text = ReadWrittenKeys(Form::kAscii, count, write);
    ASSERT_TRUE(binary);
    ASSERT_TRUE(text);
    ExpectSameRecords(*text, *binary);
    ASSERT_EQ(binary->GetKeyCount(), count - static_cast<int>(damaged.size()));
    int read = 0;
    for (int k = 0; k < count; ++k) {
        if (damaged.count(k)) continue;
        SCOPED_TRACE("key " + std::to_string(k));
        const KFCurveKeyRecord& record = *binary->GetKeyRecord(read++);
        EXPECT_EQ(record.GetTime().Get(), keys[static_cast<std::size_t>(k)].time);
        EXPECT_EQ(record.GetValue(), static_cast<float>(keys[static_cast<std::size_t>(k)].value));
    }
    EXPECT_TRUE(std::signbit(binary->GetKeyRecord(3)->GetValue()));
    EXPECT_TRUE(std::signbit(binary->GetKeyRecord(4)->GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE)));
    EXPECT_EQ(binary->GetKeyRecord(5)->GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE), 0.0f);
    EXPECT_FALSE(std::signbit(binary->GetKeyRecord(5)->GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE)));
    EXPECT_EQ(binary->GetKeyRecord(6)->GetValue(), 0.0f);
    EXPECT_FALSE(std::signbit(binary->GetKeyRecord(7)->GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE)));
    EXPECT_FALSE(std::signbit(binary->GetKeyRecord(8)->GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE)));
    EXPECT_TRUE(std::signbit(binary->GetKeyRecord(9)->GetValue()));
    EXPECT_FALSE(std::signbit(binary->GetKeyRecord(10)->GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE)));
    EXPECT_EQ(binary->GetKeyRecord(0)->GetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT),
              KFCurveKeyRecord::FromFixedPoint(KFCurveKeyRecord::StoredWeight(0.75f)));
}

// A key as a hand-written list lays it out: the writer's form of a cubic key with a user
// tangent and both weights, unless a case changes the letters or the types of its values.
struct ListedKey {
    std::int64_t time;
    double value;
    char tangent;  // 's' or 'b', or an older letter
    double slopes[2];
    char weights;  // 'a', 'r', 'l' or 'n'
    double weight[2];
    bool floatSlopes = false;  // slopes written as floats, not doubles
};

// keyCount keys, each of both weights `weight`, tangents with and without break mixed.
std::vector<ListedKey> WeightedKeys(int keyCount, double weight) {
    std::vector<ListedKey> keys;
    for (int k = 0; k < keyCount; ++k) {
        keys.push_back({1000 * (k + 1),
                        0.5 * k - 7.0,
                        k % 4 == 3 ? 'b' : 's',
                        {0.25 * k, -0.125 * k},
                        'a',
                        {weight, weight}});
    }
    return keys;
}

void WriteListedKeys(KViz& viz, const std::vector<ListedKey>& keys, int droppedValues) {
    std::vector<std::function<void()>> values;
    for (const ListedKey& key : keys) {
        values.push_back([&viz, &key] { viz.FieldWriteInt64(key.time); });
        values.push_back([&viz, &key] { viz.FieldWriteDouble(key.value); });
        values.push_back([&viz] { viz.FieldWriteChar('U'); });
        values.push_back([&viz, &key] { viz.FieldWriteChar(key.tangent); });
        for (int d = 0; d < 2; ++d) {
            values.push_back([&viz, &key, d] {
                if (key.floatSlopes) return viz.FieldWriteFloat(static_cast<float>(key.slopes[d]));
                viz.FieldWriteDouble(key.slopes[d]);
            });
        }
        values.push_back([&viz, &key] { viz.FieldWriteChar(key.weights); });
        if (key.weights == 'a' || key.weights == 'r') {
            values.push_back([&viz, &key] { viz.FieldWriteDouble(key.weight[0]); });
        }
        if (key.weights == 'a' || key.weights == 'l') {
            values.push_back([&viz, &key] { viz.FieldWriteDouble(key.weight[1]); });
        }
    }
    values.resize(values.size() - static_cast<std::size_t>(droppedValues));
    for (const auto& value : values) value();
}

// Long lists of weighted user keys as the writer lays them out, most with the weights of the key
// before, over several blocks of keys: a change of either weight, damaged times, keys of other
// letters or value types, values read as zeros and lists cut short between them. Each key gets
// what the text form of the same values gives, every bit alike; the damaged keys are dropped and
// every other key keeps its own time, value and weights.
TEST(KFCurveFileKeys, WritersWeightedKeysAmongChangesAndDamage) {
    constexpr double kW = 0.3;
    struct Case {
        const char* name;
        std::vector<ListedKey> keys;
        std::set<int> damaged;
        int cutValues;  // values left out at the list's end
    };
    std::vector<Case> cases;
    cases.push_back({"one weight throughout", WeightedKeys(80, kW), {}, 0});
    {
        Case c{"either weight changing", WeightedKeys(80, kW), {}, 0};
        c.keys[20].weight[0] = 0.4;   // the right weight, for one key
        c.keys[30].weight[1] = 0.45;  // the next left weight, for one key
        for (int k = 40; k < 80; ++k) c.keys[k].weight[0] = c.keys[k].weight[1] = 0.6;
        c.keys[60].weight[1] = 0.61;  // both differ, then back
        cases.push_back(c);
    }
    {
        Case c{"damaged times", WeightedKeys(80, kW), {10, 11, 12, 49, 79}, 0};
        c.keys[10].time = c.keys[9].time;  // repeated
        c.keys[11].time = c.keys[8].time;  // going back
        c.keys[12].time = std::numeric_limits<std::int64_t>::min();
        c.keys[49].time = c.keys[48].time - 1;  // a block's last key
        c.keys[79].time = c.keys[78].time;      // the list's last key
        cases.push_back(c);
    }
    {
        Case c{"other letters and types", WeightedKeys(60, kW), {}, 0};
        c.keys[15].floatSlopes = true;
        c.keys[16].floatSlopes = true;
        c.keys[17].weights = 'n';
        c.keys[18].weights = 'r';
        c.keys[19].weights = 'l';
        c.keys[20].tangent = 'S';  // an older letter, read as a user tangent
        cases.push_back(c);
    }
    {
        Case c{"values read as zeros", WeightedKeys(30, kW), {}, 0};
        c.keys[3].value = -0.0;
        c.keys[4].slopes[0] = -1e-300;  // a negative zero as a float
        c.keys[5].slopes[1] = -1e-310;  // below the smallest kept double
        c.keys[6].value = -std::numeric_limits<double>::min();
        cases.push_back(c);
    }
    // The last key is read without its last weight, or without its weights and their letter,
    // as its text form is.
    cases.push_back({"the list cut short", WeightedKeys(40, kW), {}, 1});
    cases.push_back({"the list cut within a key", WeightedKeys(40, kW), {}, 3});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const int count = static_cast<int>(test.keys.size());
        auto write = [&](KViz& viz) { WriteListedKeys(viz, test.keys, test.cutValues); };
        const FileCurvePtr binary = ReadWrittenKeys(Form::kBinary, count, write);
        const FileCurvePtr text = ReadWrittenKeys(Form::kAscii, count, write);
        ASSERT_TRUE(binary);
        ASSERT_TRUE(text);
        ExpectSameRecords(*text, *binary);
        ASSERT_EQ(binary->GetKeyCount(), count - static_cast<int>(test.damaged.size()));
        // Zeros of either sign compare equal: their bits tell them apart.
        auto bits = [](float value) {
            std::uint32_t b;
            std::memcpy(&b, &value, sizeof b);
            return b;
        };
        for (int i = 0; i < binary->GetKeyCount(); ++i) {
            const KFCurveKeyRecord& x = *text->GetKeyRecord(i);
            const KFCurveKeyRecord& y = *binary->GetKeyRecord(i);
            EXPECT_EQ(bits(x.GetValue()), bits(y.GetValue())) << i;
            for (int d = 0; d < 2; ++d) {
                EXPECT_EQ(bits(x.GetDataFloat(d)), bits(y.GetDataFloat(d))) << i << " " << d;
            }
        }
        int read = 0;
        for (int k = 0; k < count; ++k) {
            if (test.damaged.count(k)) continue;
            SCOPED_TRACE("key " + std::to_string(k));
            const ListedKey& key = test.keys[static_cast<std::size_t>(k)];
            const KFCurveKeyRecord& record = *binary->GetKeyRecord(read++);
            EXPECT_EQ(record.GetTime().Get(), key.time);
            if (key.value != 0.0) {
                EXPECT_EQ(record.GetValue(), static_cast<float>(key.value));
            }
            EXPECT_EQ(record.GetTangentMode(),
                      key.tangent == 'b' ? KFCURVE_TANGENT_USER_BREAK : KFCURVE_TANGENT_USER);
            // A weight the key does not name, and both velocities, are a blank key's.
            for (int d = 0; d < 2; ++d) {
                EXPECT_EQ(record.GetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY + d), 0.0f) << d;
            }
            if (test.cutValues > 0 && k == count - 1) continue;
            const bool named[2] = {key.weights == 'a' || key.weights == 'r',
                                   key.weights == 'a' || key.weights == 'l'};
            for (int d = 0; d < 2; ++d) {
                const double weight = named[d] ? key.weight[d] : KFCURVE_DEFAULT_WEIGHT;
                EXPECT_EQ(record.GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT + d),
                          KFCurveKeyRecord::FromFixedPoint(
                              KFCurveKeyRecord::StoredWeight(static_cast<float>(weight))))
                    << d;
            }
        }
    }
}

// The values of the binary "Key" list, each as the text form prints a value of its type.
std::vector<std::string> BinaryKeyTokens(const KFCurve& curve, bool legacy) {
    std::vector<std::string> tokens;
    viz_test::RoundTrip(
        Form::kBinary, [&](KViz& viz) { StoreInBlock(viz, curve, false, false, legacy); },
        [&](KViz& viz) {
            ASSERT_TRUE(viz.FieldReadBegin("Curve") && viz.FieldReadBlockBegin());
            ASSERT_TRUE(viz.FieldReadBegin("Key"));
            while (viz.FieldReadGetRemainingValueCount() > 0) {
                const char type = viz.FieldReadGetValueType();
                char text[32] = {};
                if (type == 'L') {
                    std::snprintf(text, sizeof text, "%lld",
                                  static_cast<long long>(viz.FieldReadInt64()));
                } else if (type == 'D') {
                    std::snprintf(text, sizeof text, "%.15g", viz.FieldReadDouble());
                } else if (type == 'C') {
                    text[0] = viz.FieldReadChar();
                } else {
                    ADD_FAILURE() << "a value of type " << type;
                    return;
                }
                tokens.emplace_back(text);
            }
        });
    return tokens;
}

// A binary key list is laid out in one run, apart from the container's value-by-value writing
// that a text list goes through: every key kind, in the current and the legacy form, holds the
// same values of the same kinds in both, and the list's count and length fit its values.
TEST(KFCurveFileKeys, BinaryRunHoldsTheValuesOfTheTextForm) {
    struct Case {
        const char* name;
        FileCurvePtr curve;
        bool legacy;
    } cases[] = {{"every form", EveryFormCurve(), false},
                 {"every form, legacy", EveryFormCurve(), true},
                 {"neighbouring forms", NeighbouringFormsCurve(), false},
                 {"neighbouring forms, legacy", NeighbouringFormsCurve(), true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<std::string> text = KeyTokens(*test.curve, test.legacy);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(BinaryKeyTokens(*test.curve, test.legacy), text);
    }
}

}  // namespace
