// The write operations of KViz and the binary record bookkeeping behind them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "file/kchained_file.h"
#include "file/kviz.h"

namespace {

// The first 20 characters, both trailing spaces included, open a binary file; the terminating zero
// is not part of the comparison or the copy.
const char kBinaryMagic[] = "Zudirod VIZ Binary  ";
// Closes each footer. ReadFooter accepts a block as a footer only when its last 16 bytes equal
// these.
const unsigned char kFooterConstant[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                           0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
// Divides a tick count into seconds for sections of version 2000 or lower: 92372316000 ticks are
// written as 2.0.
constexpr std::int64_t kTicksPerSecond = 46186158000LL;

// Swaps from both ends towards the middle, so 01 02 03 04 becomes 04 03 02 01. Values are held
// little-endian in memory, so only big-endian files need this, on writing and reading alike.
void Reverse(unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count / 2; ++i) std::swap(bytes[i], bytes[count - 1 - i]);
}

}  // namespace

// Gathers bytes in mPending and passes them to the stream in large writes. A count larger than the
// free room is laid down in several rounds, with a flush whenever kPendingLimit is reached.
void KViz::EmitGrowing(const void* bytes, std::size_t count) {
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // mPendingStart means something only while bytes are gathered, so it is taken anew from
        // the stream with the first byte after a flush. Position and the header patches depend on
        // it.
        if (mPendingSize == 0) mPendingStart = static_cast<std::uint32_t>(mStream->Tell());
        if (mPendingSize + count > mPending.size() && mPending.size() < kPendingRoom) {
            // The room grows with the file, so that a small file keeps a small buffer.
            const std::size_t wanted =
                std::max({mPending.size() * 2, mPendingSize + count, kPendingFirstRoom});
            try {
                mPending.resize(std::min(wanted, kPendingRoom));
            } catch (const std::bad_alloc&) {
                // The record being laid down is lost: nothing more may be written to this file.
                mStatus.SetLastError(eInvalidData, "Not enough memory to write the file");
                throw;
            }
        }
        const std::size_t n = std::min(count, mPending.size() - mPendingSize);
        std::memcpy(mPending.data() + mPendingSize, from, n);
        mPendingSize += n;
        from += n;
        count -= n;
        if (mPendingSize >= kPendingLimit) FlushPendingAtLimit();
    }
}

// The file offset the next byte will get, gathered bytes included: with 24 bytes gathered from
// offset 1000 it is 1024, although the stream itself still stands at 1000.
std::uint32_t KViz::Position() const {
    return mPendingSize == 0 ? static_cast<std::uint32_t>(mStream->Tell())
                             : mPendingStart + static_cast<std::uint32_t>(mPendingSize);
}

// Writes out all gathered bytes, then the headers that were waiting. Headers are deferred only
// while bytes are gathered, so the early return on an empty buffer leaves none behind.
void KViz::FlushPending() {
    if (mPendingSize == 0 || !mStream) return;
    mStream->Write(mPending.data(), mPendingSize);
    mPendingSize = 0;
    WriteDeferredPatches();
    CheckStreamError();
}

// Makes room but tries to hold back the records still open, so that their headers can later be
// patched in memory instead of in the stream.
void KViz::FlushPendingAtLimit() {
    // The records still open that began among the gathered bytes: the earliest one's start.
    const std::uint32_t end = mPendingStart + static_cast<std::uint32_t>(mPendingSize);
    std::uint32_t keep = end;
    // Each depth has at most one open record. A start of 0 marks a slot without one, and a start
    // before mPendingStart has already gone to the stream.
    for (int depth = 0; depth <= mRecordDepth; ++depth) {
        const std::uint32_t start = mSlots[depth].start;
        if (start != 0 && start >= mPendingStart && start < keep) keep = start;
    }
    const std::size_t kept = end - keep;
    // Everything is flushed when no open record began here, when the part to hold back exceeds a
    // quarter of the limit and would leave little room, or when the stream is not the plain one.
    if (kept == 0 || kept > kPendingLimit / 4 || mStream.get() != mChained) return FlushPending();
    // With gathered bytes from 1000 to 1500 and the earliest open record at 1400, 400 bytes are
    // written, the last 100 move to the front and mPendingStart becomes 1400.
    const std::size_t written = keep - mPendingStart;
    mStream->Write(mPending.data(), written);
    std::memmove(mPending.data(), mPending.data() + written, kept);
    mPendingStart = keep;
    mPendingSize = kept;
    WriteDeferredPatches();
    CheckStreamError();
}

// Writes the waiting headers over their placeholders. Each belongs to a record that began before
// the gathered bytes, so its place in the stream already exists.
void KViz::WriteDeferredPatches() {
    bool written = true;
    for (std::size_t i = 0; i < mDeferredCount; ++i) {
        const DeferredPatch& patch = mDeferred[i];
        // The call stands before the && so that the remaining headers are still attempted after
        // one has failed.
        written = mChained->WriteAt(static_cast<int>(patch.start), patch.header,
                                    sizeof patch.header) && written;
    }
    mDeferredCount = 0;
    if (!written) {
        mPatchFailed = true;
        mStatus.SetLastError(eNoSpaceLeftOnDevice);
    }
}

void KViz::WriteU32(std::uint32_t value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    if (mBigEndian) Reverse(bytes, 4);
    Emit(bytes, 4);
}

// Lays down 27 bytes: 20 of magic, a zero, 0x1a, a zero that ReadBinaryHeader takes as
// little-endian, and the 4-byte version. Versions below 6000 are stored as 3000, so 5800 becomes
// 3000 while 6100 stays.
void KViz::WriteBinaryHeader() {
    unsigned char header[27] = {};
    std::memcpy(header, kBinaryMagic, 20);
    header[21] = 0x1a;
    const std::uint32_t version = mVersion < 6000 ? 3000 : mVersion;
    std::memcpy(header + 23, &version, 4);
    Emit(header, sizeof header);
}

// On success the stream stands just after the header, with mBigEndian and mVersion set. Otherwise
// it goes back to where it was and both keep their values. The magic is compared without regard to
// case.
bool KViz::ReadBinaryHeader() {
    const int kept = mStream->Tell();
    unsigned char header[27];
    if (mStream->Read(header, 27) == 27 &&
        strncasecmp(reinterpret_cast<char*>(header), kBinaryMagic, 20) == 0) {
        mBigEndian = header[22] != 0;
        // The byte order has to be known first, as the version is itself stored in that order.
        if (mBigEndian) Reverse(header + 23, 4);
        std::memcpy(&mVersion, header + 23, 4);
        return true;
    }
    mStream->SetPosition(kept);
    return false;
}

// Fills in the 12 placeholder bytes of the record last begun at this depth: its end offset, value
// count and value length. They are patched among the gathered bytes, deferred, or written by
// seeking back, in that order of preference.
void KViz::PatchRecordHeaderAnywhere(int depth) {
    RecordSlot& slot = mSlots[depth];
    if (slot.start == 0) return;
    // Taken before any flush or seek. It is both the end of the record and the place where writing
    // must go on afterwards.
    const std::uint32_t p = Position();
    unsigned char header[12];
    const std::uint32_t numbers[3] = {p, slot.count, slot.length};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(header + 4 * i, &numbers[i], 4);
        if (mBigEndian) Reverse(header + 4 * i, 4);
    }
    // The size test comes first because mPendingStart is out of date when nothing is gathered.
    if (mPendingSize != 0 && slot.start >= mPendingStart) {
        std::memcpy(mPending.data() + (slot.start - mPendingStart), header, sizeof header);
        return;
    }
    // Only a plain stream takes the header later: a cipher layer is given its bytes in order.
    if (mPendingSize != 0 && mStream.get() == mChained) {
        // A full table is emptied by the flush, which also leaves nothing gathered; this header
        // then takes the seeking path below.
        if (mDeferredCount == kDeferredPatches) FlushPending();
        if (mPendingSize != 0) {
            DeferredPatch& patch = mDeferred[mDeferredCount++];
            patch.start = slot.start;
            std::memcpy(patch.header, header, sizeof header);
            return;
        }
    }
    FlushPending();
    mStream->SetPosition(static_cast<int>(slot.start));
    mStream->Write(header, sizeof header);
    // Without the return to the end, the next write would land on top of the record just patched.
    mStream->SetPosition(static_cast<int>(p));
    CheckStreamError();
}

// Ends a block with 13 zero bytes, the size of a record start with an empty name. The last record
// of the block is patched first, while Position still marks its end.
void KViz::WriteNullRecord() {
    PatchRecordHeader(mRecordDepth);
    mSlots[mRecordDepth] = RecordSlot{Position(), 0, 0, 0};
    const unsigned char zeros[13] = {};
    Emit(zeros, sizeof zeros);
    // The null record is final as written.
    mSlots[mRecordDepth].start = 0;
    CheckStreamError();
}

template <std::size_t Size>
void KViz::WriteBinaryValue(char type, const void* payload, std::uint32_t extra) {
    // Adds up what PatchRecordHeader later stores. The extra bytes are counted here but emitted by
    // the caller: a string of 5 characters counts 1 + 4 + 5 = 10.
    RecordSlot& slot = mSlots[mRecordDepth];
    ++slot.count;
    slot.length += 1 + Size + extra;
    // Straight into the gathered bytes when they have room: arrays of millions of values come
    // this way, and a copy through a small buffer costs more than the value.
    if (mPendingSize != 0 && mPendingSize + 1 + Size <= mPending.size()) {
        // An empty buffer never comes this way, because mPendingStart would not be set; Emit takes
        // those values.
        unsigned char* at = mPending.data() + mPendingSize;
        at[0] = static_cast<unsigned char>(type);
        std::memcpy(at + 1, payload, Size);
        if (mBigEndian && Size > 1) Reverse(at + 1, Size);
        mPendingSize += 1 + Size;
        if (mPendingSize >= kPendingLimit) FlushPendingAtLimit();
        return;
    }
    unsigned char bytes[1 + Size];
    bytes[0] = static_cast<unsigned char>(type);
    std::memcpy(bytes + 1, payload, Size);
    if (mBigEndian && Size > 1) Reverse(bytes + 1, Size);
    Emit(bytes, sizeof bytes);
}

// Ends a section with padding and a 144-byte block: distance back to the section start, version,
// 120 zeros and the constant. The flush makes the footer reach the stream before the error check.
bool KViz::WriteFooter(std::uint32_t sectionStart, std::uint32_t version) {
    const std::uint32_t c = Position();
    // Gives 1 to 16 bytes, never 0. From c = 1000 the pad is 8 and the block starts at 1008; from
    // c = 1008 it is 16 and the block starts at 1024.
    const std::uint32_t pad = 16 - (c % 16);
    const unsigned char zeros[16] = {};
    Emit(zeros, pad);
    // Counted from the start of the block, as ReadFooter needs it: a section at 600 with its block
    // at 1008 stores 408. A distance of 0 stands for no section start.
    const std::uint32_t distance =
        sectionStart != 0 && sectionStart < c ? c + pad - sectionStart : 0;
    WriteU32(distance);
    WriteU32(version);
    const unsigned char rest[120] = {};
    Emit(rest, sizeof rest);
    Emit(kFooterConstant, sizeof kFooterConstant);
    FlushPending();
    return CheckStreamError();
}

// Looks for a footer that ends at end, or up to 15 bytes before it, and leaves the stream at end
// either way. A sectionStart of 0 means that the footer names no start of its own.
bool KViz::ReadFooter(std::uint32_t end, std::uint32_t& sectionStart, std::uint32_t& version) {
    // The arithmetic stays unsigned-safe: a stream shorter than a footer has none.
    if (end < 144 + end % 16) return false;
    // Footers end on a multiple of 16: for end = 1157 the remainder is 5 and the block is expected
    // at 1157 - 5 - 144 = 1008.
    const std::uint32_t b = end - end % 16 - 144;
    unsigned char block[144];
    mStream->SetPosition(static_cast<int>(b));
    const bool read = mStream->Read(block, sizeof block) == sizeof block &&
                      std::memcmp(block + 128, kFooterConstant, 16) == 0;
    mStream->SetPosition(static_cast<int>(end));
    if (!read) return false;
    if (mBigEndian) Reverse(block, 4), Reverse(block + 4, 4);
    std::uint32_t distance;
    std::memcpy(&distance, block, 4);
    std::memcpy(&version, block + 4, 4);
    // A distance beyond the block's own offset would wrap below zero.
    if (distance > b) return false;
    sectionStart = distance != 0 ? b - distance : 0;
    return true;
}

// Finds the sections by walking the footers from the end of the stream to the front, then returns
// to the main section.
void KViz::ParseBinaryBody() {
    const std::uint32_t mainStart = static_cast<std::uint32_t>(mStream->Tell());
    mSectionStarts.assign(1, mainStart);
    mSectionVersions.assign(1, mVersion);
    mStream->Seek(2, 0);
    std::uint32_t e = static_cast<std::uint32_t>(mStream->Tell());
    std::uint32_t start = 0, version = 0;
    // Each footer leads strictly back towards the main section, so the walk ends.
    while (ReadFooter(e, start, version)) {
        if (start >= e) break;
        // A footer without a start belongs to the main section, so it can correct that version but
        // ends the walk.
        if (start == 0) {
            if (version != 0) mSectionVersions[0] = version;
            break;
        }
        if (start <= mainStart) break;
        // Sections are met last to first. Inserting each right after the main one leaves both
        // lists in file order, index for index.
        mSectionStarts.insert(mSectionStarts.begin() + 1, start);
        mSectionVersions.insert(mSectionVersions.begin() + 1, version != 0 ? version : 4000);
        // The footer of the section before, if there is one, ends where this section starts.
        e = start;
    }
    mStream->SetPosition(static_cast<int>(mainStart));
}

// Write operations. -------------------------------------------------------------------------

void KViz::FieldWriteBegin(const char* name) {
    if (WriteBlocked()) return;
    if (mOpenFieldValues != 0) {
        mStatus.SetLastError(eInvalidData, "Begin Field error last field not closed");
    }
    const char* written = name ? name : "";
    if (mBinary) {
        // The header's placeholders and the name in one piece: a file has a record per field.
        // Straight among the gathered bytes when they have room, as nearly always.
        std::size_t length = 0;
        const char* stored = StoredName(written, length);
        // The previous record at this depth ends here. It has to be patched before its slot is
        // overwritten on the next line.
        PatchRecordHeader(mRecordDepth);
        mSlots[mRecordDepth] = RecordSlot{Position(), 0, 0, 0};
        const std::size_t size = 13 + length;
        // Staying strictly below the limit means that no flush is due after the copy.
        if (mPendingSize != 0 && mPendingSize + size < kPendingLimit &&
            mPendingSize + size <= mPending.size()) {
            LayRecordStart(stored, length, mPending.data() + mPendingSize);
            mPendingSize += size;
        } else {
            unsigned char header[kMostRecordStart];
            LayRecordStart(stored, length, header);
            Emit(header, size);
        }
        // Gathered bytes meet the stream only in FlushPending and PatchRecordHeader, which check
        // it themselves.
        mOpenFieldValues = 1;
        return;
    }
    WriteIndentation();
    WriteFieldName(written);
    mStream->Write(": ", 2);
    mColumn = mWrapIndentation = mTextDepth * mTextDepth + 4;
    mOpenFieldValues = 1;
    CheckStreamError();
}

// A binary record is not finished here: its header is patched when the next record at this depth
// begins or the null record closes the block.
void KViz::FieldWriteEnd() {
    if (WriteBlocked()) return;
    if (!mBinary && mOpenFieldValues != 0) mStream->Write("\n", 1);
    mOpenFieldValues = 0;
}

void KViz::FieldWriteBlockBegin() {
    if (WriteBlocked()) return;
    if (mOpenFieldValues == 0) {
        mStatus.SetLastError(eInvalidData, "Write field error : Field not opened");
    }
    if (mBinary) {
        // Refused before mRecordDepth changes, so it stays a valid index into mSlots.
        if (mRecordDepth + 1 >= kRecordSlots) {
            mStatus.SetLastError(eInvalidData, "Write field error : blocks nested too deep");
            return;
        }
        ++mRecordDepth;
        // A start of 0 tells the patching that this block has no earlier record to finish. The
        // slot of the enclosing record stays untouched one level up.
        mSlots[mRecordDepth] = RecordSlot();
    } else {
        mStream->Write(" {\n", 3);
        ++mTextDepth;
    }
    // Counts as no open field, so that the fields inside the block can begin.
    mOpenFieldValues = 0;
    CheckStreamError();
}

void KViz::FieldWriteBlockEnd() {
    if (WriteBlocked()) return;
    if (mBinary) {
        if (mRecordDepth == 0) return;
        // Must come before the depth drops, since it patches and uses the slot of the block being
        // closed. The enclosing record is patched later, so its end covers the whole block.
        WriteNullRecord();
        --mRecordDepth;
    } else {
        if (mTextDepth == 0) return;
        // Lowered first so that the brace is indented like the field that opened the block.
        --mTextDepth;
        WriteIndentation();
        mStream->Write("}\n", 2);
    }
    mOpenFieldValues = 0;
    CheckStreamError();
}

void KViz::WriteCharValue(char value) {
    if (WriteBlocked()) return;
    NoteFieldValue();
    if (mBinary) return WriteBinaryValue<1>('C', &value);
    const char text[2] = {value, 0};
    WriteAsciiValue(text, false);
}

void KViz::WriteIntValue(std::int32_t value) {
    if (WriteBlocked()) return;
    NoteFieldValue();
    if (mBinary) return WriteBinaryValue<4>('I', &value);
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    WriteAsciiValue(text, false);
}

void KViz::WriteInt64Value(std::int64_t value) {
    if (WriteBlocked()) return;
    NoteFieldValue();
    if (mBinary) return WriteBinaryValue<8>('L', &value);
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    WriteAsciiValue(text, false);
}

void KViz::FieldWriteFloat(float value) {
    if (WriteBlocked()) return;
    NoteFieldValue();
    if (mBinary) return WriteBinaryValue<4>('F', &value);
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    // Trailing zeros go, then a trailing point: 1.500000 is 1.5, 2.000000 is 2.
    std::size_t n = std::strlen(text);
    // Infinity and NaN print without a point and are left alone. The point also stops the
    // stripping, so 100.000000 becomes 100 and not 1.
    if (std::strchr(text, '.')) {
        while (n > 0 && text[n - 1] == '0') --n;
        if (n > 0 && text[n - 1] == '.') --n;
        text[n] = 0;
    }
    WriteAsciiValue(text, false);
}

void KViz::WriteDoubleValue(double value) {
    if (WriteBlocked()) return;
    NoteFieldValue();
    if (mBinary) return WriteBinaryValue<8>('D', &value);
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    WriteAsciiValue(text, false);
}

void KViz::FieldWriteString(const char* value) {
    if (WriteBlocked()) return;
    if (!value) {
        mStatus.SetLastError(eInvalidData, "Write field error : NULL value");
        return;
    }
    NoteFieldValue();
    if (!mBinary) return WriteAsciiValue(value, true);
    // Class::Name is stored as Name, 0x00, 0x01, Class: as long as the text itself.
    const std::size_t size = std::strlen(value);
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    // The text follows through Emit, so its length goes in as extra to keep the record's total
    // right.
    WriteBinaryValue<4>('S', &length, length);
    const char* split = KVizValueRun::FindClassSeparator(value, size);
    if (!split) return Emit(value, size);
    const std::size_t classLength = static_cast<std::size_t>(split - value);
    // For Model::Cube the class length is 5: Cube, the two separator bytes and Model make 4 + 2 +
    // 5 = 11 bytes, the length already written.
    Emit(split + 2, size - classLength - 2);
    Emit("\0\x01", 2);
    Emit(value, classLength);
}

void KViz::FieldWriteTime(KTime time) {
    // NewValueRun, ReusedValueRun and FieldOpenValues test for the same version limit; they must
    // agree, or times in one file would be stored in two forms.
    if (CurrentSectionVersion() <= 2000) {
        FieldWriteDouble(static_cast<double>(time.Get()) / static_cast<double>(kTicksPerSecond));
    } else {
        FieldWriteInt64(time.Get());
    }
}

void KViz::FieldWriteTimeSpan(KTime start, KTime stop) {
    FieldWriteTime(start);
    FieldWriteTime(stop);
}

KVizValueRun KViz::NewValueRun() const {
    return KVizValueRun(mBigEndian, CurrentSectionVersion() > 2000);
}

std::size_t KViz::LayRecordStart(const char* name, unsigned char* at) {
    std::size_t length = 0;
    const char* stored = StoredName(name, length);
    LayRecordStart(stored, length, at);
    return 13 + length;
}

// Prepares a record start and its values in one piece, which FieldWriteBegin can then emit as a
// whole. The placeholders are still patched afterwards.
KVizFieldHead KViz::NewFieldHead(const char* name, const KVizValueRun& values) const {
    unsigned char start[kMostRecordStart];
    const std::size_t size = LayRecordStart(name ? name : "", start);
    return KVizFieldHead(start, size, values);
}

void KViz::FieldWriteBegin(const KVizFieldHead& head) {
    if (WriteBlocked()) return;
    if (!mBinary) {
        mStatus.SetLastError(eInvalidData, "Write field error : field head in a text file");
        return;
    }
    if (mOpenFieldValues != 0) {
        mStatus.SetLastError(eInvalidData, "Begin Field error last field not closed");
    }
    PatchRecordHeader(mRecordDepth);
    // The values travel inside the head, so the slot starts with their count and length instead of
    // zeros.
    mSlots[mRecordDepth] = RecordSlot{Position(), 0, head.Count(), head.Length()};
    Emit(head.Data(), head.Size());
    // Zero means no open field, so an open one holds 1 plus its number of values.
    mOpenFieldValues = 1 + static_cast<int>(head.Count());
}

// There is one shared run: each call restarts it, so its earlier contents must have been written
// by then.
KVizValueRun& KViz::ReusedValueRun() {
    mReusedRun.Restart(mBigEndian, CurrentSectionVersion() > 2000);
    return mReusedRun;
}

void KViz::FieldWriteValueRun(const KVizValueRun& run) {
    if (WriteBlocked() || run.Count() == 0) return;
    if (!mBinary) {
        mStatus.SetLastError(eInvalidData, "Write field error : value run in a text file");
        return;
    }
    if (mOpenFieldValues == 0) return NoteValueWithoutField();
    mOpenFieldValues += static_cast<int>(run.Count());
    RecordSlot& slot = mSlots[mRecordDepth];
    slot.count += run.Count();
    slot.length += static_cast<std::uint32_t>(run.Size());
    Emit(run.Data(), run.Size());
}

// Hands out a cursor with room for at most most bytes, either directly behind the gathered bytes
// or in the shared run. FieldWriteValues must follow before anything else is written: mPendingSize
// does not yet cover these bytes, and a growing buffer would move them.
KVizValueRun::Cursor KViz::FieldOpenValues(std::size_t most) {
    const bool timeAsTicks = CurrentSectionVersion() > 2000;
    mValuesInPlace = false;
    // Among the gathered bytes only where the value-by-value writes would lay them as they are:
    // a little-endian binary file with a field open and nothing recorded against it.
    if (mBinary && !mBigEndian && mOpenFieldValues != 0 && mStream && mPendingSize != 0 &&
        mStatus.GetLastErrorID() < 0 && most < kPendingLimit / 2) {
        // A full-sized room is written out to make space; a room still growing is not grown
        // here, and the values go through the run instead.
        if (mPendingSize + most >= kPendingLimit && mPending.size() >= kPendingLimit) {
            FlushPendingAtLimit();
        }
        // Checked again because the flush may have recorded an error or held back an open record.
        if (mStatus.GetLastErrorID() < 0 && mPendingSize + most < kPendingLimit &&
            mPendingSize + most <= mPending.size()) {
            // The flush may have left nothing gathered, and Emit is not there to set the start.
            if (mPendingSize == 0) mPendingStart = static_cast<std::uint32_t>(mStream->Tell());
            mValuesInPlace = true;
            return KVizValueRun::Cursor(mPending.data() + mPendingSize, false, timeAsTicks);
        }
    }
    return ReusedValueRun().Open(most);
}

// Completes FieldOpenValues. Values already in place only need counting and taking into
// mPendingSize; the others are closed into the shared run and copied.
void KViz::FieldWriteValues(const KVizValueRun::Cursor& cursor) {
    if (!mValuesInPlace) {
        mReusedRun.Close(cursor);
        return FieldWriteValueRun(mReusedRun);
    }
    mValuesInPlace = false;
    const std::size_t size = cursor.SizeFrom(mPending.data() + mPendingSize);
    if (cursor.Count() == 0) return;
    mOpenFieldValues += static_cast<int>(cursor.Count());
    RecordSlot& slot = mSlots[mRecordDepth];
    slot.count += cursor.Count();
    slot.length += static_cast<std::uint32_t>(size);
    mPendingSize += size;
    if (mPendingSize >= kPendingLimit) FlushPendingAtLimit();
}

// Announces count raw bytes and adds them to the record length at once: 100 bytes count as 1 + 4 +
// 100 = 105. Exactly that many must follow through WriteRawBytes.
void KViz::FieldWriteRawHeader(std::uint32_t count) {
    if (WriteBlocked()) return;
    if (mOpenFieldValues == 0) {
        mStatus.SetLastError(eInvalidData, "Write field error : Field not opened");
        return;
    }
    ++mOpenFieldValues;
    if (mBinary) WriteBinaryValue<4>('R', &count, count);
}

// Leaves the record's totals alone, as FieldWriteRawHeader has counted the bytes, so they may come
// in several calls.
bool KViz::WriteRawBytes(const void* bytes, std::uint32_t count) {
    if (!bytes) {
        mStatus.SetLastError(eInvalidData, "Write field error : NULL value");
        return false;
    }
    if (!mBinary || !mStream || !mStream->IsOpen()) return false;
    Emit(bytes, count);
    return true;
}

void KViz::FieldWriteRaw(const void* bytes, std::uint32_t count) {
    if (!mBinary || WriteBlocked()) return;
    if (!bytes) {
        mStatus.SetLastError(eInvalidData, "Write field error : NULL value");
        return;
    }
    FieldWriteRawHeader(count);
    // The header call returns nothing, so the status tells whether it was refused. Bytes without
    // their header would be read as values.
    if (mStatus.GetLastErrorID() < 0) WriteRawBytes(bytes, count);
}
