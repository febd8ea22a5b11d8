// The container's own fields: the header extension, the first fields of a section, its identity
// value and the key block of enciphered files.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/kchained_file.h"
#include "file/kviz.h"

namespace {

// Written twice from this one constant: in the header extension and again after a section's
// creation time.
const char kCreator[] = "VIZ SDK/VIZ Duzuvir build 20070228";
// The start value of the identity transform and the key text of its middle pass.
const unsigned char kIdentityStart[KViz::kFileIdSize] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24,
                                                         0xcc, 0xc2, 0xbf, 0xc8, 0xb0, 0x2a,
                                                         0xa9, 0x2b, 0xfc, 0xf1};
const char kIdentityKey[] = "Trevane VIZ section identity";
// Stands in for the preceding byte when the first of the 16 bytes is transformed; forward and
// reverse must use the same value or byte 0 cannot be recovered.
constexpr unsigned char kIdentityChain = 0x5a;
const char kPasswordKey[] = "Duzuvir";
// The key takes bytes 48 to 63 of the 160; the bytes around it are random filler that the reader
// skips.
constexpr int kKeyBlockSize = 160;
// Where the cipher key lies in the key block.
constexpr int kKeyOffset = 48;
// A footer after the padding that aligns it: distance and version, 120 zero bytes, the constant.
constexpr std::uint64_t kFooterSize = 144;

// The shift is done in int and the cast drops the bits above the byte, while v >> 5 brings the top
// three back at the bottom: 0x81 becomes 0x0c.
unsigned char RotateLeft3(unsigned char v) {
    return static_cast<unsigned char>((v << 3) | (v >> 5));
}
unsigned char RotateRight3(unsigned char v) {
    return static_cast<unsigned char>((v >> 3) | (v << 5));
}

// Every character of the key text counts: k[j mod 16] = k[j mod 16] * 31 + key[j mod n] over
// j < max(n, 16), from zeros.
void FoldIdentityKey(const char* key, unsigned char k[KViz::kFileIdSize]) {
    std::memset(k, 0, KViz::kFileIdSize);
    // A null or empty key leaves k all zeros, so the transform then depends on the chaining alone.
    // A 17-character date wraps once: its last digit is folded into slot 0 on top of the first
    // digit times 31.
    const std::size_t n = key ? std::strlen(key) : 0;
    if (n == 0) return;
    // At least 16 rounds run, so a key shorter than 16 characters is repeated until each slot has
    // received a character.
    const std::size_t rounds = n > KViz::kFileIdSize ? n : KViz::kFileIdSize;
    for (std::size_t j = 0; j < rounds; ++j) {
        unsigned char& slot = k[j % KViz::kFileIdSize];
        slot = static_cast<unsigned char>(slot * 31 + static_cast<unsigned char>(key[j % n]));
    }
}

// Fills the block from the system's secure random source.
bool FillRandom(unsigned char* bytes, std::size_t count) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what has arrived. On another error it answers false and the buffer may be
    // partly filled.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// Writes one nested block; each Begin needs its End in the same order, or the fields after it land
// in the wrong level. The version 1003 written first is what ReadHeaderInfo tests before it looks
// for the camera, time stamp and flag blocks, so a new block needs a higher number here and a
// matching test there.
bool KViz::WriteHeaderExtension(const KVizHeaderInfo* info) {
    FieldWriteBegin("VIZHeaderExtension");
    FieldWriteBlockBegin();
    FieldWriteBegin("VIZHeaderVersion");
    FieldWriteInt(1003);
    FieldWriteEnd();
    FieldWriteBegin("VIZVersion");
    FieldWriteInt(static_cast<std::int32_t>(mVersion));
    FieldWriteEnd();
    // Text files carry no encryption field, and ReadHeaderExtension likewise looks for it in
    // binary files alone.
    if (mBinary) {
        FieldWriteBegin("EncryptionType");
        FieldWriteInt(mEncrypted ? 1 : 0);
        FieldWriteEnd();
    }
    // A resolution without a mode name is left out entirely, even when width and height are set.
    if (info && info->mHasResolution && !info->mResolutionMode.IsEmpty()) {
        FieldWriteBegin("CurrentCameraResolution");
        FieldWriteBlockBegin();
        FieldWriteBegin("CameraName");
        FieldWriteString(info->mCameraName.Buffer());
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionMode");
        FieldWriteString(info->mResolutionMode.Buffer());
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionW");
        FieldWriteDouble(info->mResolutionW);
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionH");
        FieldWriteDouble(info->mResolutionH);
        FieldWriteEnd();
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    FieldWriteBegin("CreationTimeStamp");
    FieldWriteBlockBegin();
    // The stamp has a version of its own; the reader ignores the block unless this is above 999.
    // The times come from mCreationTime, which also keys the file identity.
    const struct {
        const char* name;
        int value;
    } stamp[] = {{"Version", 1000},
                 {"Year", mCreationTime.mYear},
                 {"Month", mCreationTime.mMonth},
                 {"Day", mCreationTime.mDay},
                 {"Hour", mCreationTime.mHour},
                 {"Minute", mCreationTime.mMinute},
                 {"Second", mCreationTime.mSecond},
                 {"Millisecond", mCreationTime.mMillisecond}};
    for (const auto& item : stamp) {
        FieldWriteBegin(item.name);
        FieldWriteInt(item.value);
        FieldWriteEnd();
    }
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteBegin("Creator");
    FieldWriteString(kCreator);
    FieldWriteEnd();
    FieldWriteBegin("OtherFlags");
    FieldWriteBlockBegin();
    FieldWriteBegin("FlagPLE");
    FieldWriteInt(0);
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
    return true;
}

// Parses the extension at position and moves position past it once its block has parsed. When the
// record is absent, position and info stay as they were and the answer is still true; a block that
// does not parse sets eFileCorrupted and answers false.
bool KViz::ReadHeaderExtension(std::uint32_t& position, KVizHeaderInfo* info) {
    KVizFieldList list(mStream.get(), position, mBinary, mBigEndian);
    std::uint32_t next = position;
    // A file without the extension (older files) is read with what its header said.
    if (!list.ParseRecord("VIZHeaderExtension", next)) return true;
    if (!list.ParseBlock()) return mStatus.SetLastError(eFileCorrupted), false;
    // A missing field, or one without values, gives the fallback, so callers cannot tell absence
    // from a stored value equal to it.
    auto intOf = [](KVizFieldList& block, const char* name, int fallback) {
        KVizField* field = block.FindField(name);
        KVizFieldValues* values = field ? field->GetInstanceAt(0) : nullptr;
        return values && values->GetValueCount() > 0 ? values->GetInt(0) : fallback;
    };
    const int headerVersion = intOf(list, "VIZHeaderVersion", 0);
    // Without a version of its own the extension leaves the header's, which the times of text
    // files depend on.
    const int version = intOf(list, "VIZVersion", 0);
    if (version > 0) mVersion = static_cast<std::uint32_t>(version);
    bool result = true;
    if (mBinary) {
        // A binary file without the field counts as not enciphered, because the fallback is 0.
        const int type = intOf(list, "EncryptionType", 0);
        if (type == 0 || type == 1) {
            mEncrypted = type == 1;
        } else {
            // Reading goes on after this error: info is still filled and position still advances,
            // but the answer is false and mEncrypted keeps its earlier value.
            mStatus.SetLastError(eVersionNotSupportedYet, "Encryption type is not supported");
            result = false;
        }
    }
    if (info) ReadHeaderInfo(list, headerVersion, *info);
    position = next;
    return result;
}

// Fills info from the blocks that headerVersion promises: camera above 1000, time stamp and
// creator above 1001, flag above 1002. Apart from mFlagPLE, which is cleared first, members whose
// block is missing keep what the caller had in them.
void KViz::ReadHeaderInfo(KVizFieldList& list, int headerVersion, KVizHeaderInfo& info) {
    info.mFlagPLE = false;
    // The text of a sub-block field, copied before the next text of the block is asked for.
    auto textOf = [](KVizFieldList& block, const char* name) {
        KVizField* field = block.FindField(name);
        KVizFieldValues* values = field ? field->GetInstanceAt(0) : nullptr;
        return KString(values && values->GetValueCount() > 0 ? values->GetString(0) : "");
    };
    // One return type serves both kinds of field; a 32-bit integer fits a double exactly, so the
    // casts back to int and the test against 1.0 lose nothing. Missing values read as 0.
    auto numberOf = [](KVizFieldList& block, const char* name, bool asInt) {
        KVizField* field = block.FindField(name);
        KVizFieldValues* values = field ? field->GetInstanceAt(0) : nullptr;
        if (!values || values->GetValueCount() == 0) return 0.0;
        return asInt ? static_cast<double>(values->GetInt(0)) : values->GetDouble(0);
    };
    // Enters the sub-block of a field; null when there is none or it does not parse.
    auto enter = [&list](const char* name) -> KVizFieldList* {
        KVizField* field = list.FindField(name);
        KVizFieldValues* values = field ? field->GetInstanceAt(0) : nullptr;
        // Child position 0 marks a field without a sub-block.
        if (!values || values->GetChildPosition() == 0) return nullptr;
        KVizFieldList* child = list.EnterChildBlock(
            static_cast<std::uint32_t>(values->GetChildPosition()), values->GetChildEnd());
        return child && child->ParseBlock() ? child : nullptr;
    };
    if (headerVersion > 1000) {
        if (KVizFieldList* block = enter("CurrentCameraResolution")) {
            info.mCameraName = textOf(*block, "CameraName");
            info.mResolutionMode = textOf(*block, "CameraResolutionMode");
            info.mResolutionW = numberOf(*block, "CameraResolutionW", false);
            info.mResolutionH = numberOf(*block, "CameraResolutionH", false);
            info.mHasResolution = true;
        }
        // The child is released whether or not it was entered or parsed, before the list is asked
        // for its next sub-block.
        list.DeleteChild();
    }
    if (headerVersion > 1001) {
        if (KVizFieldList* block = enter("CreationTimeStamp")) {
            if (numberOf(*block, "Version", true) > 999) {
                info.mHasTimeStamp = true;
                // Parallel to names below: entry i of one must match entry i of the other.
                int* parts[] = {&info.mTimeStamp.mYear,   &info.mTimeStamp.mMonth,
                                &info.mTimeStamp.mDay,    &info.mTimeStamp.mHour,
                                &info.mTimeStamp.mMinute, &info.mTimeStamp.mSecond,
                                &info.mTimeStamp.mMillisecond};
                const char* names[] = {"Year", "Month", "Day", "Hour", "Minute", "Second",
                                       "Millisecond"};
                for (int i = 0; i < 7; ++i) {
                    *parts[i] = static_cast<int>(numberOf(*block, names[i], true));
                }
            }
        }
        list.DeleteChild();
        // Creator lies beside the time stamp in the extension's own level, hence the lookup in
        // list after the child has been released.
        info.mCreator = textOf(list, "Creator");
    }
    if (headerVersion > 1002) {
        if (KVizFieldList* block = enter("OtherFlags")) {
            info.mFlagPLE = numberOf(*block, "FlagPLE", true) == 1.0;
        }
        list.DeleteChild();
    }
}

// File identity. ----------------------------------------------------------------------------

void KViz::ComputeFileId(unsigned char id[kFileIdSize], const char* key) {
    unsigned char k[kFileIdSize];
    FoldIdentityKey(key, k);
    unsigned char previous = kIdentityChain;
    for (int i = 0; i < kFileIdSize; ++i) {
        id[i] = RotateLeft3(static_cast<unsigned char>((id[i] ^ k[i]) + previous));
        previous = id[i];
    }
}

void KViz::ReverseFileId(unsigned char id[kFileIdSize], const char* key) {
    unsigned char k[kFileIdSize];
    FoldIdentityKey(key, k);
    // Runs from the last byte down, because undoing byte i needs byte i - 1 still in its
    // transformed form. For byte 0 of the example above: 0x83 rotates back to 0x70, minus 0x5a is
    // 0x16, xor 0x3e is 0x28.
    for (int i = kFileIdSize - 1; i >= 0; --i) {
        const unsigned char previous = i > 0 ? id[i - 1] : kIdentityChain;
        id[i] = static_cast<unsigned char>(static_cast<unsigned char>(RotateRight3(id[i]) - previous) ^
                                           k[i]);
    }
}

// Joins the seven fields without separators as key text: 2007-02-28 09:05:03:007 becomes
// 20070228090503007. The zero padding matters, since a different text gives a different key and
// CheckFileId would no longer match.
KString KViz::FormatFileIdDate(const KDateTimeRecord& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", t.mYear, t.mMonth, t.mDay,
                  t.mHour, t.mMinute, t.mSecond, t.mMillisecond);
    return KString(text);
}

// One pass keyed by the date; the result goes into the FileId field at the start of a section.
void KViz::ComputeFileIdField(unsigned char id[kFileIdSize], const KDateTimeRecord& time) {
    std::memcpy(id, kIdentityStart, kFileIdSize);
    ComputeFileId(id, FormatFileIdDate(time).Buffer());
}

// Three passes: date, fixed key, date. The result is the bare 16 bytes after a section's records,
// which CheckFileId ties to the FileId field through the shared date.
void KViz::ComputeFileIdValue(unsigned char id[kFileIdSize], const KDateTimeRecord& time) {
    const KString date = FormatFileIdDate(time);
    std::memcpy(id, kIdentityStart, kFileIdSize);
    ComputeFileId(id, date.Buffer());
    ComputeFileId(id, kIdentityKey);
    ComputeFileId(id, date.Buffer());
}

// Undoes one pass on the field and three on the trailing bytes, working on copies so that the
// arguments stay intact. For a matching pair both come back to the same start bytes; the two are
// compared with each other, not with kIdentityStart.
bool KViz::CheckFileId(const unsigned char field[kFileIdSize],
                       const unsigned char trailing[kFileIdSize], const KDateTimeRecord& time) {
    const KString date = FormatFileIdDate(time);
    unsigned char a[kFileIdSize], b[kFileIdSize];
    std::memcpy(a, field, kFileIdSize);
    std::memcpy(b, trailing, kFileIdSize);
    ReverseFileId(a, date.Buffer());
    ReverseFileId(b, date.Buffer());
    // The passes are undone last first; the order reads the same as when writing because the date
    // key stands at both ends.
    ReverseFileId(b, kIdentityKey);
    ReverseFileId(b, date.Buffer());
    return std::memcmp(a, b, kFileIdSize) == 0;
}

KString KViz::FormatCreationTime(const KDateTimeRecord& t) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.mYear, t.mMonth,
                  t.mDay, t.mHour, t.mMinute, t.mSecond, t.mMillisecond);
    return KString(text);
}

// Accepts the form FormatCreationTime writes, with a colon before the milliseconds. Parsing goes
// into a local record, so t is unchanged unless all seven numbers were read.
bool KViz::ParseCreationTime(const char* text, KDateTimeRecord& t) {
    KDateTimeRecord parsed;
    if (!text || std::sscanf(text, "%d-%d-%d %d:%d:%d:%d", &parsed.mYear, &parsed.mMonth,
                             &parsed.mDay, &parsed.mHour, &parsed.mMinute, &parsed.mSecond,
                             &parsed.mMillisecond) != 7) {
        return false;
    }
    t = parsed;
    return true;
}

// Answers how many bytes were read, fewer than 16 near the end of the stream and 0 when it is not
// open, and puts the stream position back.
int KViz::Peek16Bytes(unsigned char bytes[16]) {
    if (!mStream || !mStream->IsOpen()) return 0;
    const int at = mStream->Tell();
    const int got = static_cast<int>(mStream->Read(bytes, 16));
    mStream->SetPosition(at);
    return got;
}

// Opens a section's records with the identity, in binary files, and the time it was computed from.
// mCreationTime must not change between this call and WriteFileIdAndFooter, or the field and the
// trailing value will disagree when read.
bool KViz::WriteFileIdTimeCreator() {
    if (mBinary) {
        unsigned char id[kFileIdSize];
        ComputeFileIdField(id, mCreationTime);
        FieldWriteBegin("FileId");
        FieldWriteRaw(id, sizeof id);
        FieldWriteEnd();
    }
    FieldWriteBegin("CreationTime");
    FieldWriteString(FormatCreationTime(mCreationTime).Buffer());
    FieldWriteEnd();
    FieldWriteBegin("Creator");
    FieldWriteString(kCreator);
    FieldWriteEnd();
    // An error ID below zero means that no error is set.
    return mStatus.GetLastErrorID() < 0;
}

bool KViz::WriteFileIdAndFooter() {
    unsigned char id[kFileIdSize];
    ComputeFileIdValue(id, mCreationTime);
    // Emitted as plain bytes outside any field; ReadFileId looks for them directly at the parsed
    // end of the root block.
    Emit(id, sizeof id);
    // The first section begins at stream position 0; later ones use their recorded start.
    const std::uint32_t start = mCurrentSection > 0 ? mSectionStarts[mCurrentSection] : 0;
    return WriteFooter(start, CurrentSectionVersion());
}

// Decides whether a section's identity holds. With identity and time present, the trailing bytes
// must match them; with neither, the layout after the records must be that of an older section;
// with just one of the two the answer is false. A CreationTime that parses also replaces
// mCreationTime, which CheckFileId then uses as key.
bool KViz::ReadFileId(KVizFieldList& root) {
    unsigned char identity[kFileIdSize] = {};
    bool hasIdentity = false;
    if (KVizField* field = root.FindField("FileId")) {
        KVizFieldValues* values = field->GetInstanceAt(0);
        int length = 0;
        const unsigned char* raw = values ? values->GetRaw(0, length) : nullptr;
        // A FileId field that is present but not exactly 16 raw bytes fails at once, without
        // falling back to Source.
        if (!raw || length != kFileIdSize) return false;
        std::memcpy(identity, raw, kFileIdSize);
        hasIdentity = true;
    } else if (KVizField* source = root.FindField("Source")) {
        KVizFieldValues* values = source->GetInstanceAt(0);
        const char* text = values && values->GetValueCount() > 0 ? values->GetString(0) : "";
        // Takes at most 16 characters and pads a shorter text with zeros; no terminator is needed
        // because identity is compared as a fixed block of bytes.
        std::strncpy(reinterpret_cast<char*>(identity), text, kFileIdSize);
        hasIdentity = true;
    }
    bool hasTime = false;
    if (KVizField* field = root.FindField("CreationTime")) {
        KVizFieldValues* values = field->GetInstanceAt(0);
        // The field's presence counts even when its text does not parse; mCreationTime then keeps
        // its earlier value and the identity is checked against that.
        hasTime = true;
        if (values && values->GetValueCount() > 0) {
            ParseCreationTime(values->GetString(0), mCreationTime);
        }
    }
    unsigned char trailing[kFileIdSize];
    // The position is saved around the jump to the end of the records, so the caller goes on
    // reading where it was.
    const int at = mStream->Tell();
    mStream->SetPosition(static_cast<int>(root.GetParsedEnd()));
    const int count = Peek16Bytes(trailing);
    mStream->SetPosition(at);
    if (hasIdentity && hasTime) {
        return count == kFileIdSize && CheckFileId(identity, trailing, mCreationTime);
    }
    if (!hasIdentity && !hasTime) {
        // An older section without identity ends at its null record: nothing follows it but the
        // footer that leads to the next section (padded to 16 bytes), or nothing at all.
        const std::size_t next = static_cast<std::size_t>(mCurrentSection) + 1;
        if (next >= mSectionStarts.size()) return count == 0;
        const std::uint64_t end = root.GetParsedEnd();
        // An end already on a multiple of 16 still gets 16 bytes of padding. An end of 1000 gives
        // 1008 + 144 = 1152 as the next start; an end of 1008 gives 1024 + 144 = 1168.
        return end + (16 - end % 16) + kFooterSize == mSectionStarts[next];
    }
    return false;
}

// Fills the block with random bytes, writes it and hands the caller the 16 at kKeyOffset as cipher
// key. Without random bytes nothing is written and key is untouched.
bool KViz::WriteEncryptionKeyBlock(unsigned char key[16]) {
    unsigned char block[kKeyBlockSize];
    if (!FillRandom(block, sizeof block)) {
        mStatus.SetLastError(eFileNotCreated, "No secure random source for the key block");
        return false;
    }
    // The block goes straight to the stream, so bytes still pending must be written first or they
    // would end up behind it.
    FlushPending();
    mStream->Write(block, sizeof block);
    std::memcpy(key, block + kKeyOffset, 16);
    return true;
}

// Counterpart of WriteEncryptionKeyBlock: the stream must stand at the start of the block and is
// left just after it. A short read answers false and leaves key unchanged.
bool KViz::ReadEncryptionKeyBlock(unsigned char key[16]) {
    unsigned char block[kKeyBlockSize];
    if (mStream->Read(block, sizeof block) != sizeof block) return false;
    std::memcpy(key, block + kKeyOffset, 16);
    return true;
}

// Password. ---------------------------------------------------------------------------------

KString KViz::ScramblePassword(const char* password) {
    std::string text(password ? password : "");
    const std::size_t n = sizeof kPasswordKey - 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        const unsigned k = static_cast<unsigned char>(kPasswordKey[i % n]) + i;
        text[i] = static_cast<char>((c - 1 + k) % 255 + 1);
    }
    return KString(text.c_str());
}

KString KViz::UnscramblePassword(const char* scrambled) {
    std::string text(scrambled ? scrambled : "");
    const std::size_t n = sizeof kPasswordKey - 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        // Reduced below 255 so that the unsigned subtraction below cannot wrap; the extra 255
        // there keeps it positive. The example returns: (164 + 255 - 68) % 255 + 1 = 97.
        const unsigned k = (static_cast<unsigned char>(kPasswordKey[i % n]) + i) % 255;
        text[i] = static_cast<char>((c - 1 + 255 - k) % 255 + 1);
    }
    return KString(text.c_str());
}

// Stores the scrambled password once; refuses in text files, for null, and after a password was
// written or read. While mWriting is false, the current block must also be the root.
bool KViz::WritePassword(const char* password) {
    if (mPasswordDone || !mBinary || !password) return false;
    if (!mWriting && mCurrent != mRoot) return false;
    FieldWriteBegin("NodeId");
    FieldWriteString(ScramblePassword(password).Buffer());
    FieldWriteEnd();
    mPasswordDone = mPasswordStored = true;
    return true;
}

// Loads the password still scrambled; CheckPassword unscrambles it for comparison. NodeId, the
// name WritePassword uses, takes precedence over Param2a. A field present without a value counts
// as a stored empty password, whereas no field leaves mPasswordStored false and CheckPassword then
// accepts anything.
void KViz::ReadPasswordField() {
    mPassword = "";
    mPasswordStored = false;
    if (!mCurrent) return;
    KVizField* field = mCurrent->FindField("NodeId");
    if (!field) field = mCurrent->FindField("Param2a");
    KVizFieldValues* values = field ? field->GetInstanceAt(0) : nullptr;
    if (!values) return;
    // Read in place: the cursors of the block stay where a reader expects them.
    mPassword = values->GetValueCount() > 0 ? values->GetString(0) : "";
    mPasswordStored = mPasswordDone = true;
}

// A match clears the stored password, so later calls answer true for whatever they are given. A
// mismatch changes nothing, so the caller may try again. Null is compared as an empty password.
bool KViz::CheckPassword(const char* password) {
    if (!mPasswordStored) return true;
    if (UnscramblePassword(mPassword.Buffer()) != KString(password ? password : "")) return false;
    mPasswordStored = false;
    mPassword = "";
    return true;
}
