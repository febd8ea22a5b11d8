// The file form of a function curve: the fields one curve writes into a VIZ field file and how
// they are read back, key version 4005 and the older key versions.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "animation/kfcurve.h"
#include "file/kviz.h"

namespace {

constexpr int kKeyVersion = 4005;
// The fewest values one key of a "Key" list takes: time, value and interpolation letter.
constexpr int kFewestValuesPerKey = 3;

char ExtrapolationLetter(int mode) {
    switch (mode) {
        case KFCURVE_EXTRAPOLATION_CONSTANT: return 'C';
        case KFCURVE_EXTRAPOLATION_REPETITION: return 'R';
        case KFCURVE_EXTRAPOLATION_MIRROR: return 'M';
        case KFCURVE_EXTRAPOLATION_KEEP_SLOPE: return 'K';
        default: return '0';
    }
}

int ExtrapolationMode(char letter) {
    switch (letter) {
        case 'C': return KFCURVE_EXTRAPOLATION_CONSTANT;
        case 'K': return KFCURVE_EXTRAPOLATION_KEEP_SLOPE;
        case 'M': return KFCURVE_EXTRAPOLATION_MIRROR;
        case 'R': return KFCURVE_EXTRAPOLATION_REPETITION;
        default: return 0;
    }
}

void WriteExtrapolation(KViz* viz, const char* name, int mode, int count) {
    if (mode == 0 || (mode == KFCURVE_EXTRAPOLATION_CONSTANT && count == 0)) return;
    viz->FieldWriteBegin(name);
    viz->FieldWriteBlockBegin();
    viz->FieldWriteBegin("Type");
    viz->FieldWriteChar(ExtrapolationLetter(mode));
    viz->FieldWriteEnd();
    viz->FieldWriteBegin("Repetition");
    viz->FieldWriteInt(count);
    viz->FieldWriteEnd();
    viz->FieldWriteBlockEnd();
    viz->FieldWriteEnd();
}

// Answers whether the field was there; mode and count untouched otherwise.
bool ReadExtrapolation(KViz* viz, const char* name, int& mode, int& count) {
    if (!viz->FieldReadBegin(name)) return false;
    if (viz->FieldReadBlockBegin()) {
        mode = ExtrapolationMode(viz->FieldReadNamedChar("Type", '0'));
        count = viz->FieldReadNamedInt("Repetition", 0);
        viz->FieldReadBlockEnd();
    }
    viz->FieldReadEnd();
    return true;
}

// Where the values of a key list go: the container value by value (text files, whose lines wrap
// as values come), or a run's cursor, the run then handed to it whole (binary files).
class FieldSink {
public:
    explicit FieldSink(KViz* viz) : mViz(viz) {}
    void Char(char value) { mViz->FieldWriteChar(value); }
    void Double(double value) { mViz->FieldWriteDouble(value); }
    void Time(KTime time) { mViz->FieldWriteTime(time); }

private:
    KViz* mViz;
};

// The most bytes one key takes in a binary list: time and value, two letters, two data, the
// weight letter and two weights, the clamp letter.
constexpr std::size_t kMostKeyBytes = 9 + 9 + 2 + 2 + 9 + 9 + 2 + 9 + 9 + 2;

// The key list of one curve, written value by value into the sink.
template <class Sink>
class KeyWriter {
public:
    KeyWriter(Sink sink, const KFCurve& curve, bool legacy)
        : mSink(sink), mCurve(curve), mLegacy(legacy) {}

    // Key i of the curve, given by the caller, which reaches its records directly.
    void WriteKey(int i, const KFCurveKeyRecord& key) {
        mSink.Time(key.GetTime());
        mSink.Double(key.GetValue());
        switch (key.GetInterpolation()) {
            case KFCURVE_INTERPOLATION_CONSTANT:
                mSink.Char('C');
                mSink.Char(key.GetConstantMode() == KFCURVE_CONSTANT_NEXT ? 'n' : 's');
                break;
            case KFCURVE_INTERPOLATION_LINEAR: mSink.Char('L'); break;
            case KFCURVE_INTERPOLATION_CUBIC: WriteCubic(i, key); break;
            default: mSink.Char('U'); break;
        }
    }
    const Sink& GetSink() const { return mSink; }
    Sink& MutableSink() { return mSink; }

private:
    void Letters(char a, char b) {
        mSink.Char(a);
        mSink.Char(b);
    }
    void Data01(const KFCurveKeyRecord& key) {
        mSink.Double(key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE));
        mSink.Double(key.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE));
    }
    void Clamp(const KFCurveKeyRecord& key) {
        mSink.Char((key.GetFlags() & KFCURVE_TANGENT_CLAMP) ? 'c' : 'n');
    }
    void WeightPart(const KFCurveKeyRecord& key) {
        const int weights = key.GetTangentWeightMode();
        const bool right = (weights & KFCURVE_WEIGHT_RIGHT) != 0;
        const bool nextLeft = (weights & KFCURVE_WEIGHT_NEXT_LEFT) != 0;
        mSink.Char(right && nextLeft ? 'a' : right ? 'r' : nextLeft ? 'l' : 'n');
        if (right) mSink.Double(key.GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT));
        if (nextLeft) mSink.Double(key.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT));
    }

    void WriteCubic(int i, const KFCurveKeyRecord& key) {
        const int tangent = key.GetTangentMode();
        if (tangent == KFCURVE_TANGENT_AUTO || tangent == KFCURVE_TANGENT_AUTO_BREAK) {
            if (mLegacy) return WriteLegacyAuto(i, key);
            const bool zero = key.GetDataFloat(0) == 0.0f && key.GetDataFloat(1) == 0.0f;
            if (zero) {
                Letters('U', 'a');
            } else {
                Letters('U', tangent == KFCURVE_TANGENT_AUTO ? 'p' : 'q');
                Data01(key);
                WeightPart(key);
            }
            return Clamp(key);
        }
        if (tangent == KFCURVE_TANGENT_TCB) {
            Letters('U', 't');
            for (int d = 0; d < 3; ++d) mSink.Double(key.GetDataRaw(d));
            return;
        }
        if (tangent == KFCURVE_TANGENT_USER || tangent == KFCURVE_TANGENT_USER_BREAK) {
            Letters('U', tangent == KFCURVE_TANGENT_USER ? 's' : 'b');
            Data01(key);
            return WeightPart(key);
        }
        mSink.Char('U');
    }

    // Older readers know auto tangents only by their slopes.
    void WriteLegacyAuto(int i, const KFCurveKeyRecord& key) {
        const int count = mCurve.GetKeyCount();
        const bool leftBias = i > 0 && mCurve.GetKeyRecord(i - 1)->GetDataFloat(1) != 0.0f;
        if (key.GetDataFloat(0) != 0.0f || leftBias) {
            Letters('U', key.GetBreak() ? 'b' : 's');
            mSink.Double(mCurve.GetRightDerivative(i));
            mSink.Double(i + 1 < count ? mCurve.GetLeftDerivative(i + 1) : 0.0f);
            return WeightPart(key);
        }
        const KFCurveKeyRecord* next = i + 1 < count ? mCurve.GetKeyRecord(i + 1) : nullptr;
        if (next && next->GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC &&
            (next->GetTangentMode() & KFCURVE_TANGENT_USER)) {
            Letters('U', 'd');
            mSink.Double(mCurve.GetLeftDerivative(i + 1));
            return WeightPart(key);
        }
        Letters('U', 'a');
    }

    Sink mSink;
    const KFCurve& mCurve;
    bool mLegacy;
};

bool IsUserKey(const KFCurveKeyRecord& key) {
    const int tangent = key.GetTangentMode();
    return key.GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC &&
           (tangent == KFCURVE_TANGENT_USER || tangent == KFCURVE_TANGENT_USER_BREAK);
}

// Cubic keys with a user tangent, with or without break, from the first of keys on, as the key
// writer lays them out, straight into a plain run through the cursor: time, value, the letters U
// and s or b, both slopes, the weight letter and the weights it names. Such keys (those the
// plug-in exports) are most of a file, and laying out their fixed letters at fixed places costs
// half what value by value costs. The place and the value count stay in registers for the run:
// kept in the cursor, each would be read again after every byte laid out. Answers how many keys
// it laid out, at most `most`; it stops at the first key of another form.
int LayUserKeys(KVizValueRun::Cursor& cursor, const KFCurveKeyRecord* keys, int most) {
    auto put = [](unsigned char* to, char type, const void* payload) {
        to[0] = static_cast<unsigned char>(type);
        std::memcpy(to + 1, payload, 8);
    };
    static const unsigned char kWeightLetters[4] = {'n', 'r', 'l', 'a'};
    unsigned char* at = cursor.At();
    unsigned char* const start = at;
    std::uint32_t values = 0;
    int laid = 0;
    for (; laid < most && IsUserKey(keys[laid]); ++laid) {
        const KFCurveKeyRecord& key = keys[laid];
        const std::int64_t ticks = key.GetTime().Get();
        const double value = key.GetValue();
        const double right = key.GetDataFloat(KFCURVE_DATA_RIGHT_SLOPE);
        const double nextLeft = key.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE);
        const int weights = key.GetTangentWeightMode();
        const bool rightWeight = (weights & KFCURVE_WEIGHT_RIGHT) != 0;
        const bool nextLeftWeight = (weights & KFCURVE_WEIGHT_NEXT_LEFT) != 0;
        const unsigned char letters[4] = {
            'C', 'U', 'C',
            static_cast<unsigned char>(key.GetTangentMode() == KFCURVE_TANGENT_USER ? 's' : 'b')};
        put(at, 'L', &ticks);
        put(at + 9, 'D', &value);
        std::memcpy(at + 18, letters, 4);
        put(at + 22, 'D', &right);
        put(at + 31, 'D', &nextLeft);
        at[40] = 'C';
        at[41] = kWeightLetters[(rightWeight ? 1 : 0) + (nextLeftWeight ? 2 : 0)];
        at += 42;
        values += 7;
        if (rightWeight) {
            const double weight = key.GetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT);
            put(at, 'D', &weight);
            at += 9;
            ++values;
        }
        if (nextLeftWeight) {
            const double weight = key.GetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT);
            put(at, 'D', &weight);
            at += 9;
            ++values;
        }
    }
    cursor.Advance(static_cast<std::size_t>(at - start), values);
    return laid;
}

// A curve's key blocks lie apart in memory, and a block's records are read once each write: left
// to the loads themselves, each of a block's lines is a miss waited for in turn. Asked for a
// couple of blocks ahead, they arrive while earlier keys are laid out.
constexpr int kBlocksAhead = 2;
constexpr std::size_t kCacheLine = 64;

void FetchBlock(const KFCurveKeyRecord* block) {
    const char* bytes = reinterpret_cast<const char*>(block);
    for (std::size_t offset = 0; offset < KFCurve::kKeysPerBlock * sizeof(KFCurveKeyRecord);
         offset += kCacheLine) {
        __builtin_prefetch(bytes + offset);
    }
}

// Every key of the curve, whose key blocks are given, into the sink, which it gives back. A loop
// of its own, so that each key's writing is taken inline into it: a cursor left in memory between
// its values would cost more than the values. Block by block: finding each key's block and its
// place in it would cost a good part of what its letters cost.
template <class Sink>
Sink WriteKeys(Sink sink, const KFCurve& curve, const KFCurveKeyBlocks& blocks, bool legacy) {
    KeyWriter<Sink> writer(sink, curve, legacy);
    const int count = curve.GetKeyCount();
    const int blockCount = (count + KFCurve::kKeysPerBlock - 1) / KFCurve::kKeysPerBlock;
    for (int b = 0; b < std::min(blockCount, kBlocksAhead); ++b) FetchBlock(blocks.Block(b));
    bool plain = false;
    if constexpr (std::is_same_v<Sink, KVizValueRun::Cursor>) plain = sink.IsPlain();
    for (int first = 0; first < count; first += KFCurve::kKeysPerBlock) {
        const int b = first / KFCurve::kKeysPerBlock;
        if (b + kBlocksAhead < blockCount) FetchBlock(blocks.Block(b + kBlocksAhead));
        const KFCurveKeyRecord* block = blocks.Block(b);
        const int end = std::min(count, first + KFCurve::kKeysPerBlock);
        for (int i = first; i < end; ++i) {
            if constexpr (std::is_same_v<Sink, KVizValueRun::Cursor>) {
                if (plain) {
                    i += LayUserKeys(writer.MutableSink(), block + (i - first), end - i);
                    if (i == end) break;
                }
            }
            writer.WriteKey(i, block[i - first]);
        }
    }
    return writer.GetSink();
}

// The bytes the writer gives a cubic key with a user tangent, with or without break, and both
// weights, the form nearly every exported key takes: time, value, the letters U and s or b, both
// slopes, the weight letter a and both weights, each value after its type byte. Its type bytes
// and fixed letters are told by three compares of sixteen bytes under a mask: a compare a byte
// would cost the key a good part of what its values cost.
class WeightedUserKeyBytes {
public:
    static constexpr std::size_t kSize = 60;
    static constexpr int kValues = 9;
    // Where the payloads lie, and the tangent letter, which the compares leave out.
    static constexpr std::size_t kTime = 1;
    static constexpr std::size_t kValue = 10;
    static constexpr std::size_t kTangent = 21;
    static constexpr std::size_t kRightSlope = 23;
    static constexpr std::size_t kNextLeftSlope = 32;
    static constexpr std::size_t kRightWeight = 43;
    static constexpr std::size_t kNextLeftWeight = 52;

    // Whether the kSize bytes at key hold the form's type bytes and fixed letters (little-endian
    // words: a byte's place in its word is its place in the file).
    static bool HasLayout(const unsigned char* key) {
        constexpr std::uint64_t C = 'C', D = 'D', L = 'L', U = 'U', a = 'a';
        // Time 'L' at 0, value 'D' at 9.
        const Bytes16 mask0 = {0xff, 0xff00};
        const Bytes16 bits0 = {L, D << 8};
        // 'C' 'U' at 18 and 19, 'C' at 20, the right slope's 'D' at 22, the next one's at 31.
        const Bytes16 mask1 = {0x00ff00ffffff0000, 0xff00000000000000};
        const Bytes16 bits1 = {(C << 16) | (U << 24) | (C << 32) | (D << 48), D << 56};
        // 'C' 'a' at 40 and 41, the weights' 'D' at 42 and 51.
        const Bytes16 mask2 = {0xffffff, 0xff000000};
        const Bytes16 bits2 = {C | (a << 8) | (D << 16), D << 24};
        const Bytes16 differ = ((Load(key) & mask0) ^ bits0) | ((Load(key + 16) & mask1) ^ bits1) |
                               ((Load(key + 40) & mask2) ^ bits2);
        return (differ[0] | differ[1]) == 0;
    }

private:
    // Sixteen bytes, handled whole where the machine can.
    typedef std::uint64_t Bytes16 __attribute__((vector_size(16)));
    static Bytes16 Load(const unsigned char* at) {
        Bytes16 bytes;
        std::memcpy(&bytes, at, sizeof bytes);
        return bytes;
    }
};

}  // namespace

// Reads one "Key" list into a curve whose keys were cleared. Keys are appended one by one so that
// the tangent rules of the older versions can look at the key before; damaged keys are noted and
// removed together at the end.
class KFCurveFileReader {
public:
    // The "Key" field of viz is current; its values are read here directly, by position.
    KFCurveFileReader(KViz* viz, KFCurve& curve, int version)
        : mValues(viz->FieldReadGetValues()),
          mCurve(curve),
          mVersion(version),
          mBinary(viz->IsBinary()),
          mTicksInText(viz->GetSectionVersion(viz->GetCurrentSection()) > 2000) {
        if (mValues) {
            mPosition = mValues->GetValuePosition();
            mCount = mValues->GetValueCount();
            // Keys of the current version in a binary list are taken in one walk over its bytes.
            mRun = mBinary && version > 4004 && mValues->GetMixedRun(mRunList, mRunOffsets);
            if (mRun && mCount > 0) mRunEnd = LastValueEnd();
        }
        const BlankKey& blank = TheBlankKey();
        mBlank = blank.key;
        mLastWeightBits = blank.weightBits;
        mLastStoredWeight = blank.storedWeight;
        mBlankStoredWeight = blank.storedWeight;
    }

    // The storage for count keys is reserved: each key joins the curve as it is read, so that
    // the rules that look at the key before find it.
    void ReadKeys(int count) {
        if (!mValues) return;
        mTimeKind = Type();
        if (mTimeKind != 'L') mRun = false;
        for (int i = 0; i < count; ++i) {
            if (mRun) {
                i = ReadRunKeys(i, count);
                if (i == count) break;
            }
            // A key the run does not take (or any key, without a run): the general reading.
            mCurve.Key(i) = mBlank;
            mCurve.mKeyCount = i + 1;
            ReadKey(i);
        }
        mValues->SetValuePosition(mPosition);
        mCurve.ForgetSegments();
        mCurve.InvalidateCache();
    }
    const std::vector<int>& GetBadKeys() const { return mBad; }

private:
    // The key each key read starts from (weights 1/3 and velocities 0), the bits of its weight
    // and that weight's stored form: found once for every read, since a take reads thousands of
    // curves and finding them costs a curve more than its first key.
    struct BlankKey {
        KFCurveKeyRecord key;
        std::uint32_t weightBits = 0;
        std::int16_t storedWeight = 0;
    };
    static const BlankKey& TheBlankKey() {
        static const BlankKey blank = [] {
            BlankKey made;
            made.key.SetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT, KFCURVE_DEFAULT_WEIGHT);
            made.key.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT, KFCURVE_DEFAULT_WEIGHT);
            made.key.SetDataFloat(KFCURVE_DATA_RIGHT_VELOCITY, 0.0f);
            made.key.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_VELOCITY, 0.0f);
            const float weight = KFCURVE_DEFAULT_WEIGHT;
            std::memcpy(&made.weightBits, &weight, sizeof made.weightBits);
            made.storedWeight = KFCurveKeyRecord::StoredWeight(weight);
            return made;
        }();
        return blank;
    }

    KFCurveKeyRecord& Key(int i) { return mCurve.Key(i); }
    // The value cursor: kind of the next value ('S' past the end and in text files), what is
    // left, and reads that move on.
    char Type() const { return mValues->GetValueType(mPosition); }
    int Remaining() const { return mCount > mPosition ? mCount - mPosition : 0; }
    bool NextIs(char a, char b = 0) const {
        const char type = Type();
        return type == a || (b && type == b);
    }
    double Double() { return mValues->GetDouble(mPosition++); }
    float Float() { return static_cast<float>(Double()); }
    char Char() { return mValues->GetChar(mPosition++); }
    // Ticks in binary 'L' values and in text of sections after version 2000, else seconds.
    KTime Time() {
        KTime time;
        if (mBinary ? Type() == 'L' : mTicksInText) {
            time.Set(mValues->GetInt64(mPosition++));
        } else {
            time.SetSeconds(Double());
        }
        return time;
    }
    // A letter value; 0 for a binary value of another kind, which is left unread.
    char Letter() {
        if (mBinary && !NextIs('C')) return 0;
        return Char();
    }

    void ReadKey(int i) {
        mBadKey = false;
        KFCurveKeyRecord& key = Key(i);
        key.SetTime(ReadTime());
        if (mBinary && !NextIs('D', 'F')) {
            mBadKey = true;
        } else {
            key.SetValue(Float());
        }
        const char letter = Letter();
        switch (letter) {
            case 'C':
            case 'A':
            case 'Z': ReadConstant(i); break;
            case 'L': ReadLinear(i); break;
            case 'U': ReadCubic(i); break;
            case 'B':
            case 'H':
            case 'I':
            case 'O':
            case 'R':
            case 'T': ReadOldCubic(i, letter); break;
            default: mBadKey = true; break;
        }
        FinishKey(key, i, letter);
    }

    void FinishKey(const KFCurveKeyRecord& key, int i, char letter) {
        mPreviousLetter = letter;
        // Compared with the last good key, so one damaged time costs one key, not the rest.
        if (!mBadKey && mHasGood && key.GetTime() <= mLastGoodTime) mBadKey = true;
        if (mBadKey) {
            mBad.push_back(i);
        } else {
            mHasGood = true;
            mLastGoodTime = key.GetTime();
        }
    }

    // One key as the current version lays it out, its values decoded before any is applied.
    struct RunKey {
        std::int64_t time = 0;
        double value = 0.0;
        char letter = 0;   // interpolation
        char tangent = 0;  // cubic keys: 'a' (auto), 's' (user) or 'b' (user with break)
        char extra = 0;    // constant mode, weight or clamp letter; 0 when the list holds none
        double data[4] = {0.0, 0.0, 0.0, 0.0};
        int weightMode = KFCURVE_WEIGHT_NONE;
    };

    // The type byte of value at, 0 past the end of the list.
    char RunType(int at) const {
        return at < mCount ? static_cast<char>(mRunList[mRunOffsets[at] - 1]) : 0;
    }
    const unsigned char* RunPayload(int at) const { return mRunList + mRunOffsets[at]; }
    // The double at, when the value there is one.
    bool RunDouble(int& at, double& value) const {
        if (RunType(at) != 'D') return false;
        value = KVizFieldValues::DoubleAt(RunPayload(at++));
        return true;
    }
    // The letter at when the value there is one, moving on; else 0, nothing moved.
    char RunLetter(int& at) const {
        return RunType(at) == 'C' ? static_cast<char>(*RunPayload(at++)) : 0;
    }
    // The end of the run's last value when its type has a fixed size, else its payload's start:
    // bytes before it lie within the list, so a key read whole by its places stops there.
    const unsigned char* LastValueEnd() const {
        const unsigned char* payload = RunPayload(mCount - 1);
        const char type = static_cast<char>(payload[-1]);
        if (type == 'D' || type == 'L') return payload + 8;
        return type == 'C' ? payload + 1 : payload;
    }

    // Keys first onwards, up to count, in the forms the writer of this version gives (constant,
    // linear, cubic auto, user and user with break, each value of the type it is written with),
    // read straight from the list's bytes into the curve's records, block by block, and applied
    // as the general reading would. Stops at the first key of another form or with a value out
    // of place, nothing of it read, and answers its index (count when all were taken); the curve
    // then holds the keys before it.
    int ReadRunKeys(int first, int count) {
        int i = first;
        while (i < count) {
            KFCurveKeyRecord* block = &Key(i);
            const int end = std::min(count, (i / KFCurve::kKeysPerBlock + 1) * KFCurve::kKeysPerBlock);
            while (i < end) {
                const int taken = TakeUserKeys(block, end - i);
                i += taken;
                block += taken;
                if (i == end) break;
                RunKey form;
                int at = mPosition;
                if (!DecodeRunKey(at, form)) {
                    mCurve.mKeyCount = i;
                    return i;
                }
                mPosition = at;
                *block = mBlank;
                ApplyRunKey(i, *block, form);
                ++i;
                ++block;
            }
        }
        mCurve.mKeyCount = i;
        return i;
    }

    // Bytes 17 to 24 of a user key as one little-endian word: the value's last byte (not
    // compared), the letter U with its type byte C, the type byte C of the tangent letter, the
    // tangent letter (compared apart, being one of two), the type byte D of the first slope and
    // two bytes of that slope (not compared).
    static constexpr std::uint64_t kUserLettersMask = 0x0000ff00ffffff00ULL;
    static constexpr std::uint64_t kUserLetters =
        (std::uint64_t{'C'} << 8) | (std::uint64_t{'U'} << 16) | (std::uint64_t{'C'} << 24) |
        (std::uint64_t{'D'} << 40);

    // Cubic keys with a user tangent as the writer lays them out, into keys one after another
    // while they come, at most `most`: each with its letters at fixed places from its time's type
    // byte (time, value, the letters U and s or b, both slopes, the weight letter and the weights
    // it names). Such keys are most of what exported files hold; taken by their places and
    // written straight into the records, their values cost a fraction of taking them one by one.
    // Takes only a key that comes after the last good one, so that a key taken here is never a
    // damaged one; it stops at any other key, nothing of it read and its record untouched, and
    // DecodeRunKey and ApplyRunKey then give it exactly what they give a key taken here. Answers
    // how many keys it took.
    //
    // A key takes at most nine values here: when the list holds nine for each of the keys asked
    // for, its end need not be looked for key by key.
    int TakeUserKeys(KFCurveKeyRecord* keys, int most) {
        constexpr int kMostValues = 9;
        if (mCount - mPosition >= kMostValues * most) return TakeUserKeysIn<false>(keys, most);
        return TakeUserKeysIn<true>(keys, most);
    }

    // TakeUserKeys, the end of the list looked for before each key when Counted. The reader's
    // state (the position, the last good time, the last weight's stored form) is kept in locals
    // for the run and put back once: a record written through a pointer may be any int or
    // int64, so kept in the reader, each would be read again after every record. Each key is
    // made whole in a local and stored once: a record blanked in place, then written field by
    // field, is stored twice over.
    template <bool Counted>
    int TakeUserKeysIn(KFCurveKeyRecord* keys, int most) {
        constexpr int kValues = 7;
        const unsigned char* const list = mRunList;
        const std::uint32_t* const offsets = mRunOffsets;
        const int valueCount = mCount;
        const KFCurveKeyRecord blank = mBlank;
        const std::int16_t blankRight = mBlankStoredWeight;
        const std::int16_t blankNextLeft = mBlankStoredWeight;
        int at = mPosition;
        // No time is after the smallest, and the smallest is a damaged one, refused apart.
        std::int64_t lastGood =
            mHasGood ? mLastGoodTime.Get() : std::numeric_limits<std::int64_t>::min();
        std::uint32_t weightBits = mLastWeightBits;
        std::int16_t storedWeight = mLastStoredWeight;
        // The last weight as the file's bits and its stored form: a repeated weight (the usual
        // case) is known by its bits alone, before it is converted. Begun with the last weight
        // seen, its stored form found the same way as any other's.
        std::uint64_t weightFileBits = FileBitsOf(weightBits);
        std::int16_t weightFileStored =
            RememberedWeight(KeyFloatOf(weightFileBits), weightBits, storedWeight);
        // The blank key with both weights the last weight's stored form: what a key of the
        // writer's weighted form whose weights are the last weight gets beyond its own values.
        KFCurveKeyRecord lastWeights = blank;
        auto keepLastWeights = [&] {
            lastWeights.SetStoredWeight(KFCURVE_DATA_RIGHT_WEIGHT, weightFileStored);
            lastWeights.SetStoredWeight(KFCURVE_DATA_NEXT_LEFT_WEIGHT, weightFileStored);
        };
        keepLastWeights();
        auto stored = [&](const unsigned char* payload) {
            std::uint64_t bits;
            std::memcpy(&bits, payload, sizeof bits);
            if (bits != weightFileBits) {
                weightFileBits = bits;
                weightFileStored = RememberedWeight(KeyFloatOf(bits), weightBits, storedWeight);
                keepLastWeights();
            }
            return weightFileStored;
        };
        int taken = 0;
        // The first key's type byte. The values of a list follow one another, so each key taken
        // gives the place of the next: its values' fixed sizes, known once its types are.
        const unsigned char* p = valueCount - at >= kValues ? list + offsets[at] - 1 : nullptr;
        // The weighted keys of the writer's form, each of whose weights is the last weight seen,
        // are read by their places alone while they come; any other key, or one too near the
        // list's end to be read whole, is taken apart below.
        const unsigned char* const runEnd = mRunEnd;
        for (; taken < most; ++taken) {
            if (Counted && valueCount - at < kValues) break;
            const int weighted = TakeWeightedKeys(keys + taken, most - taken, p, runEnd, lastGood,
                                                  weightFileBits, lastWeights);
            at += weighted * WeightedUserKeyBytes::kValues;
            taken += weighted;
            if (taken == most || (Counted && valueCount - at < kValues)) break;
            // Every value of the list lies within it (the container checked them): with these
            // fixed-size types at these places, the seven values are these bytes. The letters
            // and type bytes from the value's type byte to the first slope's are compared in one
            // word.
            std::uint64_t letters;
            std::memcpy(&letters, p + 17, sizeof letters);
            const unsigned char tangent = p[21];
            if (p[0] != 'L' || p[9] != 'D' || (letters & kUserLettersMask) != kUserLetters ||
                (tangent != 's' && tangent != 'b') || p[31] != 'D' || p[40] != 'C') {
                break;
            }
            const char weights = static_cast<char>(p[41]);
            int mode = KFCURVE_WEIGHT_NONE;
            int weightValues = 0;
            if (weights == 'a') {
                mode = KFCURVE_WEIGHT_MASK;
                weightValues = 2;
            } else if (weights == 'r') {
                mode = KFCURVE_WEIGHT_RIGHT;
                weightValues = 1;
            } else if (weights == 'l') {
                mode = KFCURVE_WEIGHT_NEXT_LEFT;
                weightValues = 1;
            }
            // The weights' type bytes are looked at only once the list is known to hold them.
            if (Counted && valueCount - at - kValues < weightValues) break;
            if (weightValues > 0 && p[42] != 'D') break;
            if (weightValues > 1 && p[51] != 'D') break;
            const std::int64_t time = KVizFieldValues::Int64At(p + 1);
            // The smallest time is a damaged one; a time not after the last good key's makes the
            // key a damaged one too.
            if (time == std::numeric_limits<std::int64_t>::min() || time <= lastGood) break;
            // Written whole, straight into the key's record: the weights a key does not name
            // keep the blank key's.
            std::int16_t rightWeight = blankRight;
            std::int16_t nextLeftWeight = blankNextLeft;
            if (weights == 'a') {
                // Both weights, most often both the last weight seen: told by one test of
                // their bits.
                std::uint64_t right;
                std::uint64_t nextLeft;
                std::memcpy(&right, p + 43, sizeof right);
                std::memcpy(&nextLeft, p + 52, sizeof nextLeft);
                if (((right ^ weightFileBits) | (nextLeft ^ weightFileBits)) == 0) {
                    rightWeight = nextLeftWeight = weightFileStored;
                } else {
                    rightWeight = stored(p + 43);
                    nextLeftWeight = stored(p + 52);
                }
            } else if (weights == 'r') {
                rightWeight = stored(p + 43);
            } else if (weights == 'l') {
                nextLeftWeight = stored(p + 43);
            }
            keys[taken].SetUserCubic(
                KTime(time), KeyFloatAt(p + 10),
                KFCURVE_INTERPOLATION_CUBIC | mode |
                    (tangent == 'b' ? KFCURVE_TANGENT_USER_BREAK : KFCURVE_TANGENT_USER),
                KeyFloatAt(p + 23), KeyFloatAt(p + 32), rightWeight, nextLeftWeight, blank);
            at += kValues + weightValues;
            // Time and value, the two letters, both slopes, the weight letter, the weights.
            p += 9 + 9 + 2 + 2 + 9 + 9 + 2 + 9 * weightValues;
            lastGood = time;
        }
        mLastWeightBits = weightBits;
        mLastStoredWeight = storedWeight;
        if (taken > 0) {
            mPosition = at;
            mPreviousLetter = 'U';
            mHasGood = true;
            mLastGoodTime = KTime(lastGood);
        }
        return taken;
    }

    // Keys of the writer's weighted form whose weights both have the file bits weightBits (the
    // last weight seen), into keys one after another while they come, at most `most`, each after
    // lastGood (the last good key's time, moved on): each gets its own values and the weights
    // and velocities of weights. p is the first key's type byte, moved past the keys taken; no
    // key reaching past end is read. A loop of its own, with few values live: in the general
    // loop, the constants it needs would be fetched again for every key. Answers how many keys
    // it took; it stops at any other key, nothing of it read.
    static int TakeWeightedKeys(KFCurveKeyRecord* keys, int most, const unsigned char*& p,
                                const unsigned char* end, std::int64_t& lastGood,
                                std::uint64_t weightBits, const KFCurveKeyRecord& weights) {
        using Weighted = WeightedUserKeyBytes;
        constexpr int kUser =
            KFCURVE_INTERPOLATION_CUBIC | KFCURVE_WEIGHT_MASK | KFCURVE_TANGENT_USER;
        constexpr int kBreak = kUser | KFCURVE_TANGENT_USER_BREAK;
        const unsigned char* at = p;
        std::int64_t last = lastGood;
        int taken = 0;
        for (; taken < most; ++taken) {
            if (static_cast<std::size_t>(end - at) < Weighted::kSize || !Weighted::HasLayout(at)) {
                break;
            }
            const unsigned char tangent = at[Weighted::kTangent];
            std::uint64_t right;
            std::uint64_t nextLeft;
            std::memcpy(&right, at + Weighted::kRightWeight, sizeof right);
            std::memcpy(&nextLeft, at + Weighted::kNextLeftWeight, sizeof nextLeft);
            const std::int64_t time = KVizFieldValues::Int64At(at + Weighted::kTime);
            // The smallest time, or one not after the last good key's, makes a damaged key.
            if ((tangent != 's' && tangent != 'b') ||
                ((right ^ weightBits) | (nextLeft ^ weightBits)) != 0 ||
                time == std::numeric_limits<std::int64_t>::min() || time <= last) {
                break;
            }
            keys[taken].SetUserCubic(KTime(time), KeyFloatAt(at + Weighted::kValue),
                                     tangent == 'b' ? kBreak : kUser,
                                     KeyFloatAt(at + Weighted::kRightSlope),
                                     KeyFloatAt(at + Weighted::kNextLeftSlope), weights);
            at += Weighted::kSize;
            last = time;
        }
        p = at;
        lastGood = last;
        return taken;
    }

    bool DecodeRunKey(int& at, RunKey& form) const {
        if (RunType(at) != 'L') return false;
        form.time = KVizFieldValues::Int64At(RunPayload(at++));
        if (form.time == std::numeric_limits<std::int64_t>::min()) return false;
        if (!RunDouble(at, form.value)) return false;
        form.letter = RunLetter(at);
        switch (form.letter) {
            case 'C': form.extra = RunLetter(at); return true;
            case 'L': return true;
            case 'U': return DecodeRunCubic(at, form);
            default: return false;
        }
    }

    bool DecodeRunCubic(int& at, RunKey& form) const {
        form.tangent = RunLetter(at);
        if (form.tangent == 'a') {
            form.extra = RunLetter(at);
            return true;
        }
        if (form.tangent != 's' && form.tangent != 'b') return false;
        if (!RunDouble(at, form.data[0]) || !RunDouble(at, form.data[1])) return false;
        form.extra = RunLetter(at);
        form.weightMode = form.extra == 'a'   ? KFCURVE_WEIGHT_MASK
                          : form.extra == 'l' ? KFCURVE_WEIGHT_NEXT_LEFT
                          : form.extra == 'r' ? KFCURVE_WEIGHT_RIGHT
                                              : KFCURVE_WEIGHT_NONE;
        if ((form.weightMode & KFCURVE_WEIGHT_RIGHT) && !RunDouble(at, form.data[2])) return false;
        return !(form.weightMode & KFCURVE_WEIGHT_NEXT_LEFT) || RunDouble(at, form.data[3]);
    }

    // The decoded key into key, the record of key i, which holds the blank key.
    void ApplyRunKey(int i, KFCurveKeyRecord& key, const RunKey& form) {
        mBadKey = false;
        key.SetTime(KTime(form.time));
        key.SetValue(static_cast<float>(form.value));
        if (form.letter == 'C') {
            key.SetFlags(KFCURVE_INTERPOLATION_CONSTANT |
                         (form.extra == 'n' ? KFCURVE_CONSTANT_NEXT : 0));
        } else if (form.letter == 'L') {
            key.SetFlags(KFCURVE_INTERPOLATION_LINEAR);
        } else if (form.tangent == 'a') {
            key.SetFlags(KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO |
                         (form.extra == 'c' ? KFCURVE_TANGENT_CLAMP : 0));
            ResetPreviousNextLeftWeight(i);
        } else {
            key.SetFlags(KFCURVE_INTERPOLATION_CUBIC | form.weightMode |
                         (form.tangent == 'b' ? KFCURVE_TANGENT_USER_BREAK : KFCURVE_TANGENT_USER));
            key.SetDataFloat(KFCURVE_DATA_RIGHT_SLOPE, static_cast<float>(form.data[0]));
            key.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_SLOPE, static_cast<float>(form.data[1]));
            if (form.weightMode & KFCURVE_WEIGHT_RIGHT) {
                key.SetStoredWeight(KFCURVE_DATA_RIGHT_WEIGHT, StoredWeight(form.data[2]));
            }
            if (form.weightMode & KFCURVE_WEIGHT_NEXT_LEFT) {
                key.SetStoredWeight(KFCURVE_DATA_NEXT_LEFT_WEIGHT, StoredWeight(form.data[3]));
            }
        }
        FinishKey(key, i, form.letter);
    }

    // The double whose payload starts there as the float a key keeps: the float of the value
    // KVizFieldValues::DoubleAt gives, which reads a nonzero double with a biased exponent below
    // 2 as +0. Such a double is told by one unsigned compare of its bits without the sign, less
    // one (a zero wraps to the largest): it costs a key's values far less than taking the
    // exponent apart, and zeros, which slopes often are, take no other path.
    static float KeyFloatAt(const unsigned char* payload) {
        std::uint64_t bits;
        std::memcpy(&bits, payload, sizeof bits);
        return KeyFloatOf(bits);
    }
    // KeyFloatAt of the payload whose bits are given.
    static float KeyFloatOf(std::uint64_t bits) {
        constexpr std::uint64_t kBelowExponent2 = std::uint64_t{1} << 54;
        if (__builtin_expect((bits << 1) - 1 < kBelowExponent2 - 1, 0)) return 0.0f;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return static_cast<float>(value);
    }

    // The bits of the double of the float whose bits are given: where a run's memo of the last
    // weight by its file bits begins, its stored form then found as any other weight's.
    static std::uint64_t FileBitsOf(std::uint32_t floatBits) {
        float value;
        std::memcpy(&value, &floatBits, sizeof value);
        const double wide = value;
        std::uint64_t bits;
        std::memcpy(&bits, &wide, sizeof bits);
        return bits;
    }

    // The stored form of a weight, remembered for the last weight seen: exported keys mostly
    // repeat their weights, and finding the form takes a few steps.
    std::int16_t StoredWeight(double weight) { return StoredWeightOf(static_cast<float>(weight)); }
    std::int16_t StoredWeightOf(float value) {
        return RememberedWeight(value, mLastWeightBits, mLastStoredWeight);
    }
    // The stored form of value, found again only when its bits differ from the last weight's
    // (lastBits), whose form is lastStored; both are updated.
    static std::int16_t RememberedWeight(float value, std::uint32_t& lastBits,
                                         std::int16_t& lastStored) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits != lastBits) {
            lastBits = bits;
            lastStored = KFCurveKeyRecord::StoredWeight(value);
        }
        return lastStored;
    }

    KTime ReadTime() {
        if (mBinary) {
            while (Remaining() > 0 && !NextIs(mTimeKind)) ++mPosition;
            if (Remaining() == 0 || !NextIs(mTimeKind)) {
                mBadKey = true;
                return KTIME_PLUS_INFINITY;
            }
        }
        const KTime time = Time();
        if (time.Get() == std::numeric_limits<std::int64_t>::min()) mBadKey = true;
        return time;
    }

    void ReadConstant(int i) {
        KFCurveKeyRecord& key = Key(i);
        key.SetFlags(KFCURVE_INTERPOLATION_CONSTANT);
        if (mVersion >= 4004) {
            if (!mBinary || NextIs('C')) {
                if (Char() == 'n') key.SetConstantMode(KFCURVE_CONSTANT_NEXT);
            }
        } else {
            LeftBiasAfterAuto(i);
        }
    }

    void ReadLinear(int i) {
        Key(i).SetFlags(KFCURVE_INTERPOLATION_LINEAR);
        if (mVersion < 4004) LeftBiasAfterAuto(i);
    }

    void LeftBiasAfterAuto(int i) {
        if (i > 0 && IsCubicWith(i - 1, KFCURVE_TANGENT_AUTO)) mCurve.SetLeftBias(i, 100.0f);
    }

    bool IsCubicWith(int i, int tangentBits) {
        const KFCurveKeyRecord& key = Key(i);
        return key.GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC &&
               (key.GetTangentMode() & tangentBits) != 0;
    }

    void SetCubic(int i, int tangent) {
        KFCurveKeyRecord& key = Key(i);
        key.SetFlags((key.GetFlags() & ~(KFCURVE_INTERPOLATION_MASK | KFCURVE_TANGENT_MASK)) |
                     KFCURVE_INTERPOLATION_CUBIC | tangent);
    }

    void ReadTcb(int i) {
        SetCubic(i, KFCURVE_TANGENT_TCB);
        for (int d = 0; d < 3; ++d) Key(i).SetDataRaw(d, Float());
    }

    // The forms before the "U" letter: Bezier handles and tangent letters of their own.
    void ReadOldCubic(int i, char letter) {
        KFCurveKeyRecord& key = Key(i);
        KFCurveKeyRecord* previous = i > 0 ? &Key(i - 1) : nullptr;
        const bool previousTcb = previous && IsCubicWith(i - 1, KFCURVE_TANGENT_TCB);
        if (letter == 'T') {
            ReadTcb(i);
        } else {
            const char tangent = Char();
            if (tangent == 'A' || tangent == 'a') {
                SetCubic(i, KFCURVE_TANGENT_AUTO);
            } else if (tangent == 'B' || tangent == 'b') {
                SetCubic(i, KFCURVE_TANGENT_USER_BREAK);
                const float left = Float();
                if (previous && !previousTcb) previous->SetDataFloat(1, left);
                key.SetDataFloat(0, Float());
            } else {
                SetCubic(i, KFCURVE_TANGENT_USER);
                const float slope = Float();
                if (previous && !previousTcb) previous->SetDataFloat(1, slope);
                key.SetDataFloat(0, slope);
            }
        }
        if (previous && mPreviousLetter == 'B') {
            const double dt = (key.GetTime().Get() - previous->GetTime().Get()) /
                              static_cast<double>(KTime::kTicksPerSecond);
            if (dt > 0.0) {
                previous->SetDataFloat(
                    0, static_cast<float>((previous->GetDataFloat(0) - previous->GetValue()) * 3.0 / dt));
                previous->SetDataFloat(
                    1, letter == 'B'
                           ? static_cast<float>((previous->GetDataFloat(1) - key.GetValue()) * -3.0 / dt)
                           : 0.0f);
            }
        }
    }

    // The previous key's incoming weight on this key goes back to the default.
    void ResetPreviousNextLeftWeight(int i) {
        if (mVersion < 4002 || i == 0) return;
        KFCurveKeyRecord& previous = Key(i - 1);
        previous.SetTangentWeightMode(0, KFCURVE_WEIGHT_NEXT_LEFT);
        previous.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT, KFCURVE_DEFAULT_WEIGHT);
    }

    void ReadWeightPart(int i) {
        KFCurveKeyRecord& key = Key(i);
        const char letter = Letter();
        const int mode = letter == 'a'   ? KFCURVE_WEIGHT_MASK
                         : letter == 'l' ? KFCURVE_WEIGHT_NEXT_LEFT
                         : letter == 'r' ? KFCURVE_WEIGHT_RIGHT
                                         : KFCURVE_WEIGHT_NONE;
        key.SetTangentWeightMode(mode);
        if (mode & KFCURVE_WEIGHT_RIGHT) key.SetDataFloat(KFCURVE_DATA_RIGHT_WEIGHT, Float());
        if (mode & KFCURVE_WEIGHT_NEXT_LEFT) {
            key.SetDataFloat(KFCURVE_DATA_NEXT_LEFT_WEIGHT, Float());
        }
    }

    // The clamp letter of version 4005 auto keys. Files written in the legacy form hold none, so
    // it is taken only when the next value is such a letter, never the next key's time.
    void ReadClamp(int i) {
        if (mVersion <= 4004) return;
        if (mBinary) {
            if (!NextIs('C')) return;
        } else {
            if (Remaining() == 0 || !IsLetterAhead()) return;
        }
        if (Char() == 'c') {
            Key(i).SetFlags(Key(i).GetFlags() | KFCURVE_TANGENT_CLAMP);
        }
    }

    // A text value ahead that is one letter (a time or a number never is).
    bool IsLetterAhead() {
        const char* text = mValues->GetString(mPosition);
        return text && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == 0;
    }

    void ReadCubic(int i) {
        KFCurveKeyRecord& key = Key(i);
        const char letter = (mBinary && !NextIs('C')) ? 'a' : Char();
        switch (letter) {
            case 'A':
            case 'a': return ReadAuto(i);
            case 'B':
            case 'b':
            case 'S':
            case 's': {
                SetCubic(i, letter == 'B' || letter == 'b' ? KFCURVE_TANGENT_USER_BREAK
                                                          : KFCURVE_TANGENT_USER);
                key.SetDataFloat(0, Float());
                key.SetDataFloat(1, Float());
                if (mVersion < 4000 && i > 0 &&
                    Key(i - 1).GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC &&
                    Key(i - 1).GetTangentMode() == KFCURVE_TANGENT_AUTO) {
                    Key(i - 1).SetDataFloat(1, key.GetDataFloat(0));
                }
                if (mVersion >= 4002) ReadWeightPart(i);
                return;
            }
            case 'D':
            case 'd':
                SetCubic(i, KFCURVE_TANGENT_AUTO);
                key.SetDataFloat(1, Float());
                key.SetDataFloat(0, 0.0f);
                if (mVersion >= 4002) {
                    ResetPreviousNextLeftWeight(i);
                    ReadWeightPart(i);
                }
                return ReadClamp(i);
            case 'P':
            case 'p':
                SetCubic(i, KFCURVE_TANGENT_AUTO);
                key.SetDataFloat(0, Float());
                key.SetDataFloat(1, Float());
                if (i > 0 && std::fabs(mCurve.GetLeftBias(i) + mCurve.GetRightBias(i)) > 0.001f) {
                    SetCubic(i, KFCURVE_TANGENT_AUTO_BREAK);
                }
                ReadWeightPart(i);
                return ReadClamp(i);
            case 'Q':
            case 'q':
                SetCubic(i, KFCURVE_TANGENT_AUTO_BREAK);
                key.SetDataFloat(0, Float());
                key.SetDataFloat(1, Float());
                ReadWeightPart(i);
                return ReadClamp(i);
            case 'T':
            case 't': return ReadTcb(i);
            default: mBadKey = true; return;
        }
    }

    void ReadAuto(int i) {
        KFCurveKeyRecord& key = Key(i);
        SetCubic(i, KFCURVE_TANGENT_AUTO);
        ResetPreviousNextLeftWeight(i);
        key.SetDataFloat(1, 0.0f);
        const bool previousLinear =
            i > 0 && Key(i - 1).GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR;
        key.SetDataFloat(0, mVersion < 4004 && previousLinear ? -100.0f : 0.0f);
        if (mVersion < 4004 && i > 0 && IsCubicWith(i - 1, KFCURVE_TANGENT_USER)) {
            Key(i - 1).SetDataFloat(1, 0.0f);
        }
        if (mVersion == 4000) key.SetDataFloat(1, Float());
        ReadClamp(i);
    }

    KVizFieldValues* mValues;
    bool mRun = false;
    const unsigned char* mRunList = nullptr;
    const std::uint32_t* mRunOffsets = nullptr;
    // Where the run's last value ends, as far as its type tells (no further than it does).
    const unsigned char* mRunEnd = nullptr;
    int mPosition = 0;
    int mCount = 0;
    KFCurve& mCurve;
    int mVersion;
    bool mBinary;
    bool mTicksInText;
    KFCurveKeyRecord mBlank;
    // The stored form of the blank key's weights.
    std::int16_t mBlankStoredWeight = 0;
    // The last weight seen, to begin with the default one, and its stored form.
    std::uint32_t mLastWeightBits = 0;
    std::int16_t mLastStoredWeight = 0;
    char mTimeKind = 'L';
    char mPreviousLetter = 0;
    bool mBadKey = false;
    bool mHasGood = false;
    KTime mLastGoodTime;
    std::vector<int> mBad;
};

void KFCurve::FetchFirstKeyBlocks() const {
    const int blockCount = (mKeyCount + kKeysPerBlock - 1) / kKeysPerBlock;
    for (int b = 0; b < std::min(blockCount, kBlocksAhead); ++b) FetchBlock(mKeys.Block(b));
}

bool KFCurve::Store(KViz* viz, bool onlyDefault, bool withColor, bool legacy) const {
    viz->FieldWriteBegin("Default");
    viz->FieldWriteDouble(mDefaultValue);
    viz->FieldWriteEnd();
    if (!onlyDefault && mKeyCount > 0) {
        viz->FieldWriteBegin("KeyVer");
        viz->FieldWriteInt(kKeyVersion);
        viz->FieldWriteEnd();
        viz->FieldWriteBegin("KeyCount");
        viz->FieldWriteInt(mKeyCount);
        viz->FieldWriteEnd();
        viz->FieldWriteBegin("Key");
        if (viz->IsBinary()) {
            // The keys of a binary file go to the container in one piece, laid out through a
            // cursor with room for the longest keys, among the bytes it gathers for the file.
            const std::size_t most = static_cast<std::size_t>(mKeyCount) * kMostKeyBytes;
            viz->FieldWriteValues(WriteKeys(viz->FieldOpenValues(most), *this, mKeys, legacy));
        } else {
            WriteKeys(FieldSink(viz), *this, mKeys, legacy);
        }
        viz->FieldWriteEnd();
        WriteExtrapolation(viz, "Pre-Extrapolation", GetPreExtrapolationMode(),
                           GetPreExtrapolationCount());
        WriteExtrapolation(viz, "Post-Extrapolation", GetPostExtrapolationMode(),
                           GetPostExtrapolationCount());
    }
    if (withColor) {
        viz->FieldWriteBegin("Color");
        for (float c : mColor) viz->FieldWriteDouble(c);
        viz->FieldWriteEnd();
    }
    return true;
}

bool KFCurve::Retrieve(KViz* viz, bool onlyDefault, bool readColor) {
    SetEventsEnabled(false);
    // The changes gathered here are forgotten below, before events come back on, so that of a
    // clear only the emptied cache and the change counter's two removals outlive the read. A
    // curve without keys or storage (one ReadFromFile has just cleared) has nothing else to
    // clear.
    if (mKeyCount != 0 || !mKeys.Empty()) {
        ClearKeys();
    } else {
        InvalidateCache();
        mChangeCounter += 2;
    }
    mDefaultValue = static_cast<float>(viz->FieldReadDouble());
    viz->FieldReadEnd();
    if (!onlyDefault) {
        const int version = viz->FieldReadNamedInt("KeyVer", 0);
        int count = viz->FieldReadNamedInt("KeyCount", 0);
        std::vector<int> bad;
        if (count != 0) {
            KeyModifyBegin();
            if (viz->FieldReadBegin("Key")) {
                // The count is the file's word: no more keys than the list can hold.
                const int fit = viz->FieldReadGetRemainingValueCount() / kFewestValuesPerKey;
                if (count > fit) count = fit;
                if (count > kMaxRetrievedKeys) count = kMaxRetrievedKeys;
                if (count > 0) InvalidateCache();
                if (count > 0 && mKeys.ReserveUnmade(count)) {
                    // The reader writes every record below count, each before it is read, so
                    // they are not blanked first; should it stop short (its note of damaged keys
                    // failing to grow), the records past the keys it counted are made here.
                    struct MakeUnread {
                        KFCurve& curve;
                        int count;
                        ~MakeUnread() { curve.mKeys.Make(curve.mKeyCount, count); }
                    } makeUnread{*this, count};
                    KFCurveFileReader reader(viz, *this, version);
                    reader.ReadKeys(count);
                    bad = reader.GetBadKeys();
                }
                viz->FieldReadEnd();
            }
            KeyModifyEnd();
            int preMode = GetPreExtrapolationMode();
            int preCount = GetPreExtrapolationCount();
            int postMode = GetPostExtrapolationMode();
            int postCount = GetPostExtrapolationCount();
            ReadExtrapolation(viz, "Pre-Extrapolation", preMode, preCount);
            ReadExtrapolation(viz, "Post-Extrapolation", postMode, postCount);
            StoreExtrapolation(preMode, preCount, postMode, postCount);
        }
        if (readColor && viz->FieldReadBegin("Color")) {
            for (float& c : mColor) c = static_cast<float>(viz->FieldReadDouble());
            viz->FieldReadEnd();
        }
        RemoveKeysAt(bad);
        if (version < 4000 && mKeyCount > 0) ConvertOldTangents();
    }
    ClearPendingChange();
    InvalidateCache();
    ForgetSegments();
    SetEventsEnabled(true);
    return true;
}

KFCurve* KFCurve::ReadFromFile(KViz* viz, KFCurve* curve, bool onlyDefault, bool readColor) {
    if (!viz || !viz->FieldReadBegin("Default")) return nullptr;
    if (curve) {
        curve->ClearKeys();
    } else {
        curve = Create();
        if (!curve) return nullptr;
    }
    curve->Retrieve(viz, onlyDefault, readColor);
    return curve;
}

void KFCurve::RemoveKeysAt(const std::vector<int>& indexes) {
    if (indexes.empty()) return;
    // The incoming tangent of each kept key whose predecessor goes, taken before keys move.
    std::vector<std::pair<int, KFCurveTangentSpec>> kept;
    std::size_t next = 0;
    int write = 0;
    for (int read = 0; read < mKeyCount; ++read) {
        if (next < indexes.size() && indexes[next] == read) {
            ++next;
            continue;
        }
        if (read > 0 && next > 0 && indexes[next - 1] == read - 1) {
            kept.emplace_back(write, GetLeftTangentSpec(read));
        }
        if (write != read) Key(write) = Key(read);
        ++write;
    }
    mKeyCount = write;
    ForgetSegments();
    InvalidateCache();
    for (const auto& item : kept) {
        if (item.first > 0) RestoreLeftTangentSpec(item.first, item.second);
    }
}

void KFCurve::ConvertOldTangents() {
    const int last = mKeyCount - 1;
    auto isCubic = [this](int i) {
        return Key(i).GetInterpolation() == KFCURVE_INTERPOLATION_CUBIC;
    };
    auto tangent = [this](int i) { return Key(i).GetTangentMode(); };
    auto setCubic = [this](int i, int mode, float d0, float d1) {
        KFCurveKeyRecord& key = Key(i);
        key.SetFlags((key.GetFlags() & ~(KFCURVE_INTERPOLATION_MASK | KFCURVE_TANGENT_MASK)) |
                     KFCURVE_INTERPOLATION_CUBIC | mode);
        key.SetDataFloat(0, d0);
        key.SetDataFloat(1, d1);
        ForgetSegments();
    };
    {
        KFCurveKeyRecord& key = Key(last);
        key.SetFlags((key.GetFlags() & ~(KFCURVE_INTERPOLATION_MASK | KFCURVE_TANGENT_MASK)) |
                     KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO);
        ForgetSegments();
    }
    for (int k = last; k > 0; --k) {
        const int p = k - 1;
        const bool afterTcb = isCubic(p) && tangent(p) == KFCURVE_TANGENT_TCB;
        const KFCurveKeyRecord& key = Key(k);
        if (isCubic(k) && tangent(k) == KFCURVE_TANGENT_USER && afterTcb) {
            setCubic(k, KFCURVE_TANGENT_USER_BREAK, key.GetDataFloat(0), key.GetDataFloat(1));
        } else if (key.GetInterpolation() == KFCURVE_INTERPOLATION_LINEAR && afterTcb) {
            const float slope = GetRightDerivative(k);
            setCubic(k, KFCURVE_TANGENT_USER_BREAK, slope, slope);
        } else if (isCubic(k) && tangent(k) == KFCURVE_TANGENT_AUTO) {
            const int n = k + 1;
            float m = 0.0f;
            if (n == last) {
                const double dt = SecondsToNext(k);
                if (dt > 0.0) m = static_cast<float>((Key(n).GetValue() - key.GetValue()) / dt);
            } else if (n < last) {
                m = GetRightDerivative(n);
            }
            if (afterTcb) {
                setCubic(k, KFCURVE_TANGENT_TCB, 0.0f, 0.0f);
                for (int d = 0; d < 3; ++d) Key(k).SetDataRaw(d, Key(p).GetDataRaw(d));
                ForgetSegments();
                if (n <= last) setCubic(k, KFCURVE_TANGENT_USER, GetLeftDerivative(k), m);
            } else if (Key(p).GetInterpolation() == KFCURVE_INTERPOLATION_CONSTANT) {
                setCubic(k, KFCURVE_TANGENT_USER, 0.0f, m);
            } else if (isCubic(p) && (tangent(p) & KFCURVE_TANGENT_USER)) {
                setCubic(k, KFCURVE_TANGENT_USER, Key(p).GetDataFloat(1), m);
            }
        }
    }
    for (int k = 0; k < last; ++k) {
        const bool autoHere = isCubic(k) && tangent(k) == KFCURVE_TANGENT_AUTO;
        const bool autoNext = isCubic(k + 1) && tangent(k + 1) == KFCURVE_TANGENT_AUTO;
        if (autoHere && !autoNext) {
            setCubic(k, KFCURVE_TANGENT_USER, GetRightDerivative(k), GetRightDerivative(k + 1));
        }
    }
    for (int k = last; k > 0; --k) {
        if (!(isCubic(k) && tangent(k) == KFCURVE_TANGENT_TCB)) continue;
        if (!(isCubic(k - 1) && (tangent(k - 1) & KFCURVE_TANGENT_USER))) continue;
        const float right = GetRightDerivative(k);
        const float nextLeft = k < last ? GetLeftDerivative(k + 1) : 0.0f;
        setCubic(k, KFCURVE_TANGENT_USER_BREAK, right, nextLeft);
    }
}
