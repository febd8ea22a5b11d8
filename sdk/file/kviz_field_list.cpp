#include "file/kviz_field_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>

#include "file/kchained_file.h"

namespace {

constexpr std::uint32_t kNullRecordSize = 13;

std::uint32_t Swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

template <bool BigEndian>
std::uint32_t Load32(const unsigned char* bytes) {
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return BigEndian ? Swap32(v) : v;
}

template <bool BigEndian>
void Store32(unsigned char* bytes, std::uint32_t v) {
    v = BigEndian ? Swap32(v) : v;
    std::memcpy(bytes, &v, 4);
}

// Large enough that a block of a few objects is read whole, small enough to stay in the cache
// while it is parsed.
std::uint32_t gWindowBytes = 1u << 20;

}  // namespace

KVizFieldList::KVizFieldList(KChainedFile* stream, std::uint32_t start, bool binary, bool bigEndian,
                             KVizFieldList* parent)
    : mStream(stream),
      mStart(start),
      mBinary(binary),
      mBigEndian(bigEndian),
      mParent(parent),
      mTop(parent ? parent->mTop : this),
      mDepth(parent ? parent->mDepth + 1 : 0) {}

KVizFieldList::~KVizFieldList() = default;

void KVizFieldList::SetWindowBytes(std::uint32_t bytes) {
    gWindowBytes = std::max<std::uint32_t>(bytes, kNullRecordSize);
}

const char* KVizFieldList::GetFieldNameAt(int i) {
    KVizField* field = GetFieldAt(i);
    if (!field) return "";
    if (!field->mNameKept) {
        field->mName = KeepName(field->mName);
        field->mNameKept = true;
    }
    return field->mName.data();
}

KVizField* KVizFieldList::FindAmongFields(const char* name, int* index) {
    // Readers look a name up for every record they read: no copy of it is made, and the field
    // being read is tried first, as a reader mostly asks for the same name again.
    const std::size_t length = std::strlen(name);
    auto compare = [name, length](const KVizField& field) {
        return KVizFieldNames::Compare(field.mName.data(), field.mName.size(), name, length);
    };
    auto found = mFields.end();
    if (KVizField* current = GetFieldAt(mCurrentField);
        current && current->mName.size() == length &&
        KVizFieldNames::Equal(current->mName.data(), name, length)) {
        found = mFields.begin() + mCurrentField;
    } else if (mFields.size() <= kLinearFields) {
        // Most blocks hold a few names of different lengths: a look at each length finds the
        // name sooner than a search comparing letters. No two fields are the same name.
        found = std::find_if(mFields.begin(), mFields.end(), [name, length](const KVizField& f) {
            return f.mName.size() == length && KVizFieldNames::Equal(f.mName.data(), name, length);
        });
        if (found == mFields.end()) return nullptr;
    } else {
        found = std::partition_point(mFields.begin(), mFields.end(),
                                     [&compare](const KVizField& f) { return compare(f) < 0; });
        if (found == mFields.end() || compare(*found) != 0) return nullptr;
    }
    if (index) *index = static_cast<int>(found - mFields.begin());
    return &*found;
}

void KVizFieldList::LayOutFields(const std::vector<std::uint32_t>& counts) {
    std::size_t total = 0;
    // Emptied by the parse before: filled in one pass, with no zeros written first.
    std::vector<std::uint32_t>& firstInstance = Scratch().firstInstance;
    firstInstance.clear();
    for (const std::uint32_t count : counts) {
        firstInstance.push_back(static_cast<std::uint32_t>(total));
        total += count;
    }
    MakeRoom(total);
}

void KVizFieldList::MakeRoom(std::size_t total) {
    // The room of the block this list held before is taken again when it is large enough.
    if (total > mInstanceRoom || !mInstances) {
        mInstances.reset();
        mInstanceRoom = 0;
        mInstances.reset(new InstanceRoom[total > 0 ? total : 1]);
        mInstanceRoom = total > 0 ? total : 1;
    }
}

KVizFieldValues& KVizFieldList::NextInstanceOf(std::uint32_t name) {
    ScanLists& scratch = Scratch();
    // Nothing to destroy: the room is given back with the instances left as they are.
    static_assert(std::is_trivially_destructible_v<KVizFieldValues>);
    const std::uint32_t at = scratch.firstInstance[name] + scratch.filled[name]++;
    return *new (mInstances[at].bytes) KVizFieldValues(&mValues);
}

std::string_view KVizFieldList::KeepName(std::string_view name) {
    std::uint32_t handle = 0;
    // The store holds up to 4 GiB of texts, more than a block's bytes: it is never full here.
    if (!mValues.mTexts.Add(name.data(), name.size(), handle)) return "";
    return {mValues.mTexts.Get(handle), name.size()};
}

bool KVizFieldList::SortFields(const KVizFieldNames& names,
                               const std::vector<std::uint32_t>& filled,
                               std::vector<std::pair<std::uint64_t, std::uint32_t>>& fields,
                               std::uint64_t& present) {
    // The numbers of the names met, sorted by name: a block's fields are ordered once, by
    // number, and then made in that order. A damaged binary block keeps the records before the
    // damage: names only met beyond it go.
    fields.clear();
    present = 0;
    bool whole = filled.size() == names.size();
    for (std::uint32_t i = 0; i < names.size() && i < filled.size(); ++i) {
        if (filled[i] == 0) {
            whole = false;
            continue;
        }
        const std::string_view name = names.NameAt(i);
        fields.emplace_back(KVizFieldNames::SortKey(name.data(), name.size()), i);
        present |= KVizFieldNames::PresenceBit(name.data(), name.size());
    }
    // A name met twice is one field, so no two numbers compare equal. Blocks mostly hold a few
    // names: they are put in order one by one.
    auto before = [&names](const std::pair<std::uint64_t, std::uint32_t>& a,
                           const std::pair<std::uint64_t, std::uint32_t>& b) {
        if (a.first != b.first) return a.first < b.first;
        const std::string_view first = names.NameAt(a.second);
        const std::string_view second = names.NameAt(b.second);
        return KVizFieldNames::Compare(first.data(), first.size(), second.data(),
                                       second.size()) < 0;
    };
    if (fields.size() > kLinearFields) {
        std::sort(fields.begin(), fields.end(), before);
    } else {
        for (std::size_t k = 1; k < fields.size(); ++k) {
            const auto entry = fields[k];
            std::size_t at = k;
            for (; at > 0 && before(entry, fields[at - 1]); --at) fields[at] = fields[at - 1];
            fields[at] = entry;
        }
    }
    return whole;
}

const std::vector<std::pair<std::uint64_t, std::uint32_t>>& KVizFieldList::FieldOrder(
    std::uint64_t& present) {
    ScanLists& scratch = Scratch();
    const KVizFieldNames& names = scratch.fieldNames;
    const std::vector<std::uint32_t>& filled = scratch.filled;
    if (ScanLists::Shape* shape = scratch.shape) {
        // The names are the shape's, byte for byte and numbered alike: its order serves when
        // every name has instances, as it had when the order was kept.
        bool whole = filled.size() == names.size();
        for (std::size_t i = 0; whole && !scratch.everyNameFilled && i < filled.size(); ++i) {
            whole = filled[i] != 0;
        }
        if (!whole || !shape->ordered) {
            // Not known again until whole: a shortage below leaves it unused.
            shape->ordered = false;
            shape->ordered = SortFields(names, filled, shape->fields, shape->present);
        }
        present = shape->present;
        return shape->fields;
    }
    ScanLists::Order& order =
        scratch.orders[(static_cast<std::size_t>(mDepth) * 5 + names.size()) % ScanLists::kOrders];
    // The kept order serves when every name met has instances and the names are the same
    // bytes in the same order: then the names are numbered alike and sort alike.
    bool same = order.known && order.ends.size() == names.size() && filled.size() == names.size();
    for (std::uint32_t i = 0, from = 0; same && i < names.size(); ++i) {
        const std::string_view name = names.NameAt(i);
        same = filled[i] != 0 && order.ends[i] - from == name.size() &&
               KVizFieldNames::SameBytes(order.names.data() + from, name.data(), name.size());
        from = order.ends[i];
    }
    if (!same) {
        // Not known again until whole: a shortage below leaves it unused.
        order.known = false;
        KeepOrder(order, SortFields(names, filled, order.fields, order.present));
    }
    present = order.present;
    return order.fields;
}

void KVizFieldList::KeepOrder(ScanLists::Order& order, bool whole) {
    const KVizFieldNames& names = Scratch().fieldNames;
    // Kept only for a block whose every name has instances, which a block like it matches.
    if (whole) {
        order.names.clear();
        order.ends.clear();
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            const std::string_view name = names.NameAt(i);
            order.names.append(name.data(), name.size());
            order.ends.push_back(static_cast<std::uint32_t>(order.names.size()));
        }
        order.known = true;
    }
}

void KVizFieldList::FinishFields() {
    ScanLists& scratch = Scratch();
    const KVizFieldNames& names = scratch.fieldNames;
    std::uint64_t present = 0;
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& order = FieldOrder(present);
    mFields.clear();
    mPresent = present;
    for (const auto& entry : order) {
        const std::uint32_t i = entry.second;
        KVizField field;
        // A binary block's names lie in its bytes, which live as long as its fields; a text
        // block's were copied by the scan, into the scratch the next parse empties.
        field.mNameKept = !mBinary;
        field.mName = mBinary ? names.NameAt(i) : KeepName(names.NameAt(i));
        field.mCount = scratch.filled[i];
        field.mInstances = std::launder(
            reinterpret_cast<KVizFieldValues*>(mInstances[scratch.firstInstance[i]].bytes));
        mFields.push_back(field);
    }
    // The scratch is left as it is: the next parse empties it as it starts (ParseBlock), which
    // it must do anyway after a parse cut short.
}

KVizFieldList* KVizFieldList::EnterChildBlock(std::uint32_t childPosition, std::uint32_t childEnd) {
    DeleteChild();
    if (mDepth + 1 > kMaxDepth) return nullptr;
    if (mLevel) {
        // Positions among the gathered records: the sub-block is where they were in the stream.
        childPosition = mLevelBytes.StreamPositionOf(childPosition);
        if (childEnd != 0) childEnd = mLevelBytes.StreamPositionOf(childEnd);
    }
    if (mSpare) {
        mChild = std::move(mSpare);
        mChild->Recycle(childPosition);
    } else {
        mChild = std::make_unique<KVizFieldList>(mStream, childPosition, mBinary, mBigEndian, this);
    }
    if (childEnd != 0) mChild->mEndLimit = childEnd;
    return mChild.get();
}

void KVizFieldList::DeleteChild() {
    if (!mSpare && mChild) {
        // Bytes read for the child alone are not kept while it waits.
        mChild->mOwnedBytes.reset();
        mChild->mLevelBytes = KVizLevelBytes();
        mChild->mWindow.Reset();
        mChild->mBytes = nullptr;
        mChild->mSize = 0;
        mSpare = std::move(mChild);
    }
    mChild.reset();
}

void KVizFieldList::Recycle(std::uint32_t start) {
    DeleteChild();
    mStart = start;
    mEndLimit = kNoEndLimit;
    mParsedEnd = 0;
    mCurrentField = 0;
    mFields.clear();
    mPresent = 0;
    mValues.Reset();
    mOwnedBytes.reset();
    mLevel = false;
    mLevelBytes.Clear();
    mBytes = nullptr;
    mBase = 0;
    mSize = 0;
    mText.clear();
    mReadPosition = 0;
    mNextLine = 0;
    mBlockEnded = false;
    mTextStarted = false;
    mTextDamaged = false;
    mEnclosed = false;
    mNesting = 0;
    mMarkers.clear();
    mLookAheadKnown = false;
    mLookAheadFrom = 0;
    mLookAheadStop = 0;
}

void KVizFieldList::ClearChild() {
    DeleteChild();
    mCurrentField = 0;
    for (KVizField& field : mFields) field.ResetCursor();
}

void KVizFieldList::Clear() {
    mChild.reset();
    mSpare.reset();
    mFields.clear();
    mPresent = 0;
    mInstances.reset();
    mInstanceRoom = 0;
    mOwnedBytes.reset();
    mLevel = false;
    mLevelBytes = KVizLevelBytes();
    mWindow.Reset();
    mBytes = nullptr;
    mSize = 0;
    mText.clear();
    mReadPosition = 0;
    mValues = KVizValueTable();
}

bool KVizFieldList::ParseRecord(const char* name, std::uint32_t& position) {
    return mBinary ? ParseBinaryRecord(name, position) : ParseAsciiRecord(name, position);
}

bool KVizFieldList::ParseBlock() {
    // The shared lists hold what the block parsed last left in them, or a parse cut short (by a
    // shortage).
    Scratch().Empty();
    const bool parsed = mBinary ? ParseBinaryBlock() : ParseAsciiBlock();
    FinishFields();
    return parsed;
}

bool KVizFieldList::Has(std::uint32_t position, std::uint64_t count) const {
    return position >= mBase && static_cast<std::uint64_t>(position - mBase) + count <= mSize;
}

bool KVizFieldList::LoadBinaryBytes() {
    // A sub-block lies inside its parent's bytes: parse it there, without reading again.
    if (mParent && !mParent->mLevel && mParent->mBytes && mParent->Has(mStart, 0)) {
        mBytes = mParent->mBytes;
        mBase = mParent->mBase;
        mSize = std::min<std::uint32_t>(mParent->mSize, mEndLimit >= mBase ? mEndLimit - mBase : 0);
        return true;
    }
    if (mParent && mParent->mLevel) {
        // Within the gathered parent's bounds, which the stream was found to hold.
        const std::uint32_t limit = std::min(mEndLimit, mParent->mLevelLimit);
        if (mStart > limit) return false;
        if (limit - mStart <= gWindowBytes) {
            mParent->LendWindow(*this, limit);
        } else {
            mBigEndian ? GatherLevel<true>(limit) : GatherLevel<false>(limit);
        }
        return true;
    }
    const int saved = mStream->Tell();
    mStream->Seek(2, 0);
    const int end = mStream->Tell();
    if (saved < 0 || end < 0) return false;
    const std::uint32_t limit = std::min<std::uint32_t>(static_cast<std::uint32_t>(end), mEndLimit);
    if (mStart > limit) return mStream->SetPosition(saved), false;
    // Never more than the stream really holds; left uninitialised, the read fills it.
    const std::size_t size = limit - mStart;
    // A text block is read whole: its lines are gathered as they are met, not by offsets.
    if (mBinary && size > gWindowBytes) {
        mStream->SetPosition(saved);
        mBigEndian ? GatherLevel<true>(limit) : GatherLevel<false>(limit);
        return true;
    }
    mOwnedBytes.Allocate(size);
    mStream->SetPosition(saved);
    const std::size_t got = mStream->ReadAt(static_cast<int>(mStart), mOwnedBytes.get(), size);
    mBytes = mOwnedBytes.get();
    mBase = mStart;
    mSize = static_cast<std::uint32_t>(got);
    return true;
}

template <bool BigEndian>
void KVizFieldList::GatherLevel(std::uint32_t limit) {
    // Records lie a sub-block apart: a read of this much mostly holds the next few. Where the
    // last record was long, the next one most likely is too, and a read that size would bring
    // mostly sub-block bytes the walk skips (and its records read again later): only a little is
    // read at its start, enough for its header.
    constexpr std::uint32_t kGatherRead = 64 * 1024;
    constexpr std::uint32_t kLongRecord = 16 * 1024;
    constexpr std::uint32_t kHeaderRead = 1024;
    mLevelBytes.Clear();
    mLevelFrom = mStart;
    mLevelLimit = limit;
    std::uint32_t lastLength = 0;
    auto bytesAt = [this, limit, &lastLength](std::uint32_t pos,
                                              std::uint32_t count) -> const unsigned char* {
        if (mWindow.Holds(pos, count)) return mWindow.At(pos);
        const std::uint32_t want = lastLength > kLongRecord ? kHeaderRead : kGatherRead;
        return mWindow.Fill(*mStream, pos, count, want, limit) ? mWindow.At(pos) : nullptr;
    };
    // Left where the walk stops at a record that is not whole: an end of 0 followed by more than
    // zeros, which the parse takes for damage as it would the record itself.
    auto damaged = [this](std::uint32_t pos) {
        unsigned char* marker = mLevelBytes.Add(pos, kNullRecordSize, false);
        std::memset(marker, 0, kNullRecordSize);
        marker[4] = 1;
    };
    for (std::uint32_t pos = mStart;;) {
        const unsigned char* header = bytesAt(pos, kNullRecordSize);
        if (!header) {
            damaged(pos);
            break;
        }
        const std::uint32_t end = Load32<BigEndian>(header);
        if (end == 0) {
            const bool closing = std::all_of(header + 4, header + kNullRecordSize,
                                             [](unsigned char b) { return b == 0; }) &&
                                 (mEndLimit == kNoEndLimit || pos + kNullRecordSize == mEndLimit);
            if (closing) {
                std::memset(mLevelBytes.Add(pos, kNullRecordSize, false), 0, kNullRecordSize);
            } else {
                damaged(pos);
            }
            break;
        }
        const std::uint32_t length = Load32<BigEndian>(header + 8);
        const std::uint64_t valuesEnd = std::uint64_t{pos} + 13 + header[12] + length;
        // As ReadHeader checks it in the stream's bytes.
        if (end <= pos || valuesEnd > end || end > limit) {
            damaged(pos);
            break;
        }
        const auto headLength = static_cast<std::uint32_t>(valuesEnd - pos);
        const unsigned char* head = bytesAt(pos, headLength);
        if (!head) {
            damaged(pos);
            break;
        }
        const bool gap = valuesEnd < end;
        const std::uint32_t at = mLevelBytes.GetSize();
        unsigned char* copy = mLevelBytes.Add(pos, headLength, gap);
        std::memcpy(copy, head, headLength);
        Store32<BigEndian>(copy, at + headLength + (gap ? 1 : 0));
        lastLength = end - pos;
        pos = end;
    }
    mLevel = true;
    mStart = 0;
    mEndLimit = kNoEndLimit;
    mBytes = mLevelBytes.GetBytes();
    mBase = 0;
    mSize = mLevelBytes.GetSize();
}

void KVizFieldList::LendWindow(KVizFieldList& child, std::uint32_t limit) {
    const std::uint32_t start = child.mStart;
    // The child before this one is gone (EnterChildBlock deletes it first), so the window's room
    // may be refilled in place.
    if (!mWindow.Holds(start, limit - start)) {
        mWindow.Fill(*mStream, start, limit - start, gWindowBytes, mLevelLimit);
    }
    child.mBytes = mWindow.GetBytes();
    child.mBase = mWindow.GetBase();
    child.mSize = std::min<std::uint32_t>(mWindow.GetSize(), limit - mWindow.GetBase());
}

// A record whose end reads 0 is the null record only when all its 13 bytes are zero and, inside
// a record, it is that record's last bytes: anything else is a damaged header that would end
// the block early and silently drop what follows.
bool KVizFieldList::ClosesBlock(const unsigned char* record, std::uint32_t pos) const {
    for (std::uint32_t i = 4; i < kNullRecordSize; ++i) {
        if (record[i] != 0) return false;
    }
    return mEndLimit == kNoEndLimit || pos + kNullRecordSize == mEndLimit;
}

// Inline: every record of a block passes here, and a call costs as much as the checks.
template <bool BigEndian>
[[gnu::always_inline]] inline KVizFieldList::Header KVizFieldList::ReadHeader(
    std::uint32_t pos, std::uint32_t& end, const char*& name, std::uint32_t& nameLength) const {
    if (!Has(pos, kNullRecordSize)) return Header::kDamaged;
    const unsigned char* record = mBytes + (pos - mBase);
    end = Load32<BigEndian>(record);
    if (end == 0) return ClosesBlock(record, pos) ? Header::kClosing : Header::kDamaged;
    const std::uint32_t length = Load32<BigEndian>(record + 8);
    nameLength = record[12];
    const std::uint64_t valuesAt = static_cast<std::uint64_t>(pos) + 13 + nameLength;
    // End offsets only grow, and a record holds its name and its values.
    if (end <= pos || valuesAt + length > end || end - mBase > mSize) return Header::kDamaged;
    name = reinterpret_cast<const char*>(record + 13);
    return Header::kRecord;
}

// Inline, as ReadHeader, in both walks that attach records.
template <bool BigEndian>
[[gnu::always_inline]] inline bool KVizFieldList::AttachRecord(
    KVizFieldValues& values, std::uint32_t pos, std::uint32_t end, const KVizFieldValues*& shaped,
    std::uint32_t& shapedLength, const KVizFieldValues* kept, std::uint32_t keptLength) {
    const unsigned char* header = mBytes + (pos - mBase);
    const std::uint32_t count = Load32<BigEndian>(header + 4);
    const std::uint32_t length = Load32<BigEndian>(header + 8);
    const std::uint32_t nameLength = header[12];
    const std::uint32_t at = pos + 13 + nameLength;
    const unsigned char* list = header + 13 + nameLength;
    if (count != 0 && !(kept && length == keptLength && values.SetBinaryLike(*kept, count, list)) &&
        !(shaped && length == shapedLength && values.SetBinaryLike(*shaped, count, list))) {
        if (!values.SetBinary(count, length, list, BigEndian)) return false;
        if (values.HasNearOffsets()) {
            shaped = &values;
            shapedLength = length;
        }
    }
    if (at + length < end) {
        values.SetChildPosition(static_cast<int>(at + length));
        values.SetChildEnd(end);
    }
    return true;
}

template <bool BigEndian>
KVizFieldList::ScanLists::Shape* KVizFieldList::ShapeSlot() {
    // Only a pick, by the depth, the first name's length and outer letters and the second
    // name's length and first letter: a block takes a shape only once every record of it is
    // checked and named as the shape's. Only bytes that lie within the block's are looked at.
    if (!Has(mStart, kNullRecordSize)) return nullptr;
    const unsigned char* record = mBytes + (mStart - mBase);
    const std::uint32_t end = Load32<BigEndian>(record);
    const std::uint32_t nameLength = record[12];
    if (end <= mStart || nameLength == 0 || !Has(mStart, kNullRecordSize + nameLength)) {
        return nullptr;
    }
    std::size_t h = static_cast<std::size_t>(mDepth) * 31 + nameLength;
    h = (h * 31 + record[13]) * 31 + record[12 + nameLength];
    if (Has(end, kNullRecordSize + 1)) {
        const unsigned char* next = mBytes + (end - mBase);
        h = (h * 31 + next[12]) * 31 + next[13];
    }
    h ^= h >> 7;
    return &Scratch().shapes[h % ScanLists::kShapes];
}

template <bool BigEndian>
bool KVizFieldList::ParseAsShape(const ScanLists::Shape& shape, std::uint32_t& stop,
                                 std::size_t& made, bool& parsed) {
    ScanLists& scratch = Scratch();
    KVizFieldNames& fieldNames = scratch.fieldNames;
    // Laid out as LayOutFields lays out the shape's counts, once for all its blocks.
    scratch.counts.assign(shape.counts.begin(), shape.counts.end());
    scratch.firstInstance.assign(shape.firstInstance.begin(), shape.firstInstance.end());
    MakeRoom(shape.records.size());
    if (!shape.grouped) scratch.filled.assign(shape.counts.size(), 0);
    const std::uint32_t* numbers = shape.records.data();
    const std::size_t records = shape.records.size();
    const char* known = shape.names.data();
    std::uint32_t numbered = 0;
    const KVizFieldValues* shaped = nullptr;
    std::uint32_t shapedLength = 0;
    const bool listsKnown = shape.listsKnown && !shape.lists.empty();
    const bool patterned = shape.grouped && shape.listsKnown && shape.patterns.size() == records;
    made = records;
    parsed = true;
    if (patterned && TakeBlockAsPattern<BigEndian>(shape, stop)) return true;
    std::uint32_t pos = mStart;
    for (std::size_t record = 0; record < records; ++record) {
        if (patterned && parsed && TakeAsPattern<BigEndian>(shape, record, pos)) {
            // The first record of each name: the shape numbers them in the order met.
            if (numbers[record] == numbered) {
                const unsigned char* header = mBytes + (pos - mBase);
                fieldNames.AddNewInPlace(reinterpret_cast<const char*>(header + 13), header[12]);
                ++numbered;
            }
            pos = Load32<BigEndian>(mBytes + (pos - mBase));
            continue;
        }
        std::uint32_t end = 0;
        const char* name = nullptr;
        std::uint32_t nameLength = 0;
        if (ReadHeader<BigEndian>(pos, end, name, nameLength) != Header::kRecord) return false;
        const std::uint32_t number = numbers[record];
        const std::uint32_t from = number == 0 ? 0 : shape.ends[number - 1];
        if (shape.ends[number] - from != nameLength ||
            !KVizFieldNames::SameBytes(known + from, name, nameLength)) {
            return false;
        }
        // The first record of each name: the shape numbers them in the order met.
        if (number == numbered) {
            fieldNames.AddNewInPlace(name, nameLength);
            ++numbered;
        }
        // Past a record whose values are damaged no instance is made; the names are still
        // checked, as the block is the shape's only when all of them are.
        if (parsed) {
            KVizFieldValues& values =
                shape.grouped ? *new (mInstances[record].bytes) KVizFieldValues(&mValues)
                              : NextInstanceOf(number);
            const KVizFieldValues* kept = listsKnown ? &shape.lists[record] : nullptr;
            const std::uint32_t keptLength = listsKnown ? shape.listLengths[record] : 0;
            if (!AttachRecord<BigEndian>(values, pos, end, shaped, shapedLength, kept,
                                         keptLength)) {
                parsed = false;
                made = record + 1;
            }
        }
        pos = end;
    }
    std::uint32_t end = 0;
    const char* name = nullptr;
    std::uint32_t nameLength = 0;
    if (ReadHeader<BigEndian>(pos, end, name, nameLength) != Header::kClosing) return false;
    stop = pos;
    return true;
}

template <bool BigEndian>
[[gnu::always_inline]] inline bool KVizFieldList::TakeAsPattern(const ScanLists::Shape& shape,
                                                                std::size_t record,
                                                                std::uint32_t pos) {
    const std::uint32_t length = shape.patterns.Length(record);
    if (length == 0 || !Has(pos, kNullRecordSize)) return false;
    const unsigned char* header = mBytes + (pos - mBase);
    const std::uint32_t end = Load32<BigEndian>(header);
    // The record's end lies within the bytes and past its values, as ReadHeader checks it: only
    // then are its bytes read.
    if (end < std::uint64_t{pos} + length || end - mBase > mSize ||
        !shape.patterns.Matches(record, header)) {
        return false;
    }
    KVizFieldValues& values = *new (mInstances[record].bytes) KVizFieldValues(&mValues);
    values.SetBinaryAs(shape.layouts[record], header + 13 + header[12]);
    if (pos + length < end) {
        values.SetChildPosition(static_cast<int>(pos + length));
        values.SetChildEnd(end);
    }
    return true;
}

template <bool BigEndian>
bool KVizFieldList::TakeBlockAsPattern(const ScanLists::Shape& shape, std::uint32_t& stop) {
    const KVizRecordPatterns& patterns = shape.patterns;
    const std::uint32_t bytes = patterns.BlockBytes();
    // The records and the closing one lie within the bytes, as ReadHeader checks each.
    if (bytes == 0 || !Has(mStart, std::uint64_t{bytes} + kNullRecordSize)) return false;
    const unsigned char* block = mBytes + (mStart - mBase);
    std::uint32_t closing = 0;
    const char* name = nullptr;
    std::uint32_t nameLength = 0;
    if (!patterns.MatchesBlock(block) ||
        ReadHeader<BigEndian>(mStart + bytes, closing, name, nameLength) != Header::kClosing) {
        return false;
    }
    // Every record whose end is where the next starts (where its values end: it holds no
    // sub-block) is as TakeAsPattern would find it, and made as it makes it. The block's names
    // are none yet: a record ending elsewhere leaves them so again.
    KVizFieldNames& fieldNames = Scratch().fieldNames;
    const std::uint32_t* numbers = shape.records.data();
    const std::size_t records = shape.records.size();
    std::uint32_t numbered = 0;
    std::uint32_t at = 0;
    for (std::size_t record = 0; record < records; ++record) {
        const unsigned char* header = block + at;
        at = patterns.RecordStart(record + 1);
        if (Load32<BigEndian>(header) != std::uint64_t{mStart} + at) {
            fieldNames.clear();
            return false;
        }
        KVizFieldValues& values = *new (mInstances[record].bytes) KVizFieldValues(&mValues);
        values.SetBinaryAs(shape.layouts[record], header + 13 + header[12]);
        // The first record of each name: the shape numbers them in the order met.
        if (numbers[record] == numbered) {
            fieldNames.AddNewInPlace(reinterpret_cast<const char*>(header + 13), header[12]);
            ++numbered;
        }
    }
    stop = mStart + bytes;
    return true;
}

template <bool BigEndian>
void KVizFieldList::KeepPatterns(ScanLists::Shape& shape) {
    // Records of longer lists are mostly arrays, each one unlike the others: they are walked.
    constexpr std::uint32_t kMostPatternBytes = 512;
    shape.patterns.Clear();
    shape.layouts.clear();
    std::vector<unsigned char> marks;
    const std::size_t records = shape.records.size();
    // Whether every record ends where its values do.
    bool flat = true;
    for (std::uint32_t pos = mStart, record = 0; record < records; ++record) {
        const unsigned char* header = mBytes + (pos - mBase);
        const std::uint32_t nameLength = header[12];
        const std::uint32_t length = Load32<BigEndian>(header + 8);
        flat = flat && Load32<BigEndian>(header) == std::uint64_t{pos} + 13 + nameLength + length;
        const KVizFieldValues* made =
            std::launder(reinterpret_cast<const KVizFieldValues*>(mInstances[record].bytes));
        KVizFieldValues::Layout layout;
        if (length <= kMostPatternBytes && made->GetLayout(layout)) {
            // The header after the end, the name, and what the values' layout follows from.
            const std::uint32_t valuesAt = 13 + nameLength;
            marks.assign(valuesAt + length, 0);
            std::memset(marks.data() + 4, 1, valuesAt - 4);
            made->MarkLayout(marks.data() + valuesAt);
            shape.patterns.Add(header, marks.data(), valuesAt + length);
        } else {
            shape.patterns.Add(header, nullptr, 0);
        }
        shape.layouts.push_back(layout);
        pos = Load32<BigEndian>(header);
    }
    if (flat) shape.patterns.LearnBlock();
}

template <bool BigEndian>
void KVizFieldList::KeepLists(ScanLists::Shape& shape) noexcept {
    // Lists longer than this are not copied (few records of a kind hold one), nor the lists of
    // a shape whose copies would take more than kMostShapeBytes: what the scratch keeps stays
    // small next to the blocks it serves.
    constexpr std::uint32_t kMostListBytes = 512;
    constexpr std::size_t kMostShapeBytes = 16 * 1024;
    shape.listsKnown = false;
    try {
        const std::size_t records = shape.records.size();
        shape.lists.clear();
        shape.listLengths.clear();
        shape.listBytes.clear();
        KeepPatterns<BigEndian>(shape);
        // The copies are made into room taken at once, so that none moves once attached.
        std::size_t total = 0;
        for (std::uint32_t pos = mStart, record = 0; record < records; ++record) {
            const unsigned char* header = mBytes + (pos - mBase);
            const std::uint32_t length = Load32<BigEndian>(header + 8);
            if (length <= kMostListBytes) total += length;
            pos = Load32<BigEndian>(header);
        }
        if (total > kMostShapeBytes) {
            // Known to keep none: the blocks of the shape are parsed list by list.
            shape.listsKnown = true;
            return;
        }
        shape.lists.assign(records, KVizFieldValues(&shape.listTable));
        shape.listLengths.assign(records, 0);
        shape.listBytes.resize(total);
        std::size_t at = 0;
        for (std::uint32_t pos = mStart, record = 0; record < records; ++record) {
            const unsigned char* header = mBytes + (pos - mBase);
            const std::uint32_t length = Load32<BigEndian>(header + 8);
            pos = Load32<BigEndian>(header);
            const KVizFieldValues* made =
                std::launder(reinterpret_cast<const KVizFieldValues*>(mInstances[record].bytes));
            if (length > kMostListBytes || !made->HasNearOffsets()) continue;
            unsigned char* copy = shape.listBytes.data() + at;
            std::memcpy(copy, header + 13 + header[12], length);
            at += length;
            const std::uint32_t count = Load32<BigEndian>(header + 4);
            // The copy is laid out as the list its instance was made from.
            if (shape.lists[record].SetBinary(count, length, copy, BigEndian) &&
                shape.lists[record].HasNearOffsets()) {
                shape.listLengths[record] = length;
            } else {
                shape.lists[record] = KVizFieldValues(&shape.listTable);
            }
        }
        shape.listsKnown = true;
    } catch (const std::bad_alloc&) {
        // Only quicker parses are lost.
    }
}

void KVizFieldList::KeepShape(ScanLists::Shape& shape, const std::vector<std::uint32_t>& counts,
                              const std::vector<std::uint32_t>& names, bool grouped) {
    const KVizFieldNames& fieldNames = Scratch().fieldNames;
    std::size_t records = 0;
    for (const std::uint32_t count : counts) records += count;
    if (records > ScanLists::kMostShapeRecords) return;
    // Not known again until whole: a shortage below leaves it unused.
    shape.known = false;
    shape.ordered = false;
    shape.listsKnown = false;
    shape.names.clear();
    shape.ends.clear();
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        const std::string_view name = fieldNames.NameAt(i);
        shape.names.append(name.data(), name.size());
        shape.ends.push_back(static_cast<std::uint32_t>(shape.names.size()));
    }
    shape.records.clear();
    if (grouped) {
        for (std::uint32_t i = 0; i < counts.size(); ++i)
            shape.records.insert(shape.records.end(), counts[i], i);
    } else {
        shape.records.assign(names.begin(), names.end());
    }
    shape.counts.assign(counts.begin(), counts.end());
    shape.firstInstance.clear();
    for (std::uint32_t i = 0, first = 0; i < counts.size(); first += counts[i++]) {
        shape.firstInstance.push_back(first);
    }
    shape.grouped = grouped;
    shape.known = true;
    Scratch().shape = &shape;
}

template <bool BigEndian>
bool KVizFieldList::ScanBinaryRecords(ScanLists::Shape* shape, std::vector<std::uint32_t>& counts,
                                      std::vector<std::uint32_t>& names, std::uint32_t& stop,
                                      bool& grouped) {
    KVizFieldNames& fieldNames = Scratch().fieldNames;
    // While every name's records follow one another, a record's instance is the next one laid
    // out and its name number need not be kept; at the first name met again after another, the
    // numbers of the records before are written out from the counts, as they are runs.
    grouped = true;
    std::uint32_t previous = 0;
    for (std::uint32_t pos = mStart;;) {
        stop = pos;
        std::uint32_t end = 0;
        const char* name = nullptr;
        std::uint32_t nameLength = 0;
        const Header header = ReadHeader<BigEndian>(pos, end, name, nameLength);
        if (header != Header::kRecord) {
            if (header == Header::kDamaged) return false;
            if (shape) KeepShape(*shape, counts, names, grouped);
            return true;
        }
        const std::uint32_t number = fieldNames.FindOrAddInPlace(name, nameLength);
        if (number == counts.size()) {
            counts.push_back(0);
        } else if (grouped && number != previous) {
            grouped = false;
            for (std::uint32_t i = 0; i < counts.size(); ++i)
                names.insert(names.end(), counts[i], i);
        }
        previous = number;
        ++counts[number];
        if (!grouped) names.push_back(number);
        pos = end;
    }
}

template <bool BigEndian>
bool KVizFieldList::ParseBinaryRecords(const std::vector<std::uint32_t>& names, std::uint32_t stop,
                                       bool grouped, std::size_t& made) {
    // The last short list whose offsets are kept in its instance, and its length: the next list
    // is mostly laid out alike.
    const KVizFieldValues* shaped = nullptr;
    std::uint32_t shapedLength = 0;
    std::size_t record = 0;
    for (std::uint32_t pos = mStart; pos < stop; ++record) {
        const std::uint32_t end = Load32<BigEndian>(mBytes + (pos - mBase));
        // Grouped, the instances are laid out in the order of the records.
        KVizFieldValues& values = grouped
                                      ? *new (mInstances[record].bytes) KVizFieldValues(&mValues)
                                      : NextInstanceOf(names[record]);
        if (!AttachRecord<BigEndian>(values, pos, end, shaped, shapedLength)) {
            made = record + 1;
            return false;
        }
        pos = end;
    }
    made = record;
    return true;
}

bool KVizFieldList::ParseBinaryBlock() {
    if (!mStream || !mStream->IsOpen()) return true;
    if (!LoadBinaryBytes()) return false;
    FetchAhead();
    // Unless the block is named as a kept shape, the headers first, so that every field's
    // instances are laid out once, side by side. The scan numbers the name of every record (or
    // finds each name's records side by side), so that the records are not looked up again.
    ScanLists& scratch = Scratch();
    std::vector<std::uint32_t>& counts = scratch.counts;
    std::vector<std::uint32_t>& names = scratch.names;
    std::vector<std::uint32_t>& filled = scratch.filled;
    std::uint32_t stop = 0;
    bool grouped = true;
    bool whole = true;
    bool parsed = true;
    std::size_t made = 0;
    ScanLists::Shape* shape = mBigEndian ? ShapeSlot<true>() : ShapeSlot<false>();
    // A block named as a kept shape is checked and parsed in one walk of its records.
    if (shape && shape->known &&
        (mBigEndian ? ParseAsShape<true>(*shape, stop, made, parsed)
                    : ParseAsShape<false>(*shape, stop, made, parsed))) {
        scratch.shape = shape;
        grouped = shape->grouped;
        if (grouped && parsed && !shape->listsKnown) {
            if (mBigEndian) {
                KeepLists<true>(*shape);
            } else {
                KeepLists<false>(*shape);
            }
        }
    } else {
        if (shape && shape->known) {
            // Named otherwise (or damaged): what that walk made goes, and the block is scanned
            // name by name from the start. Nothing else of the block's is in its table yet.
            scratch.Empty();
            mValues.mOffsets.Reset();
        }
        whole = mBigEndian ? ScanBinaryRecords<true>(shape, counts, names, stop, grouped)
                           : ScanBinaryRecords<false>(shape, counts, names, stop, grouped);
        LayOutFields(counts);
        if (!grouped) filled.assign(counts.size(), 0);
        parsed = mBigEndian ? ParseBinaryRecords<true>(names, stop, grouped, made)
                            : ParseBinaryRecords<false>(names, stop, grouped, made);
    }
    if (grouped) {
        // The instances made are the first ones laid out: each name has those of its run, all
        // of them when every record was parsed (the counts are not needed after the parse).
        const std::vector<std::uint32_t>& firstInstance = scratch.firstInstance;
        if (!counts.empty() && made == std::size_t{firstInstance.back()} + counts.back()) {
            // Each name numbered was met in a record: every count is one or more.
            filled.swap(counts);
            scratch.everyNameFilled = true;
        } else {
            filled.assign(counts.size(), 0);
            for (std::size_t i = 0; i < counts.size() && firstInstance[i] < made; ++i) {
                filled[i] = static_cast<std::uint32_t>(
                    std::min<std::size_t>(counts[i], made - firstInstance[i]));
            }
        }
    }
    if (!parsed) return false;
    if (whole) mParsedEnd = (mLevel ? mLevelBytes.StreamPositionOf(stop) : stop) + kNullRecordSize;
    return whole;
}

void KVizFieldList::FetchAhead() {
    // Gathered records lie side by side, and a window was just written: both are in the cache.
    if (mLevel || (mParent && mParent->mLevel)) return;
    const std::uint64_t end = std::min<std::uint64_t>(
        {std::uint64_t{mBase} + mSize, std::uint64_t{mEndLimit}, std::uint64_t{mStart} + kFetchAhead});
    std::uint32_t& fetched = mTop->mFetchedTo;
    std::uint64_t from = mStart;
    // What an enclosing block asked for already: a block mostly lies inside its parent's first
    // bytes, which were asked for when the parent was parsed.
    if (fetched > from && fetched - from < kFetchAhead) from = fetched;
    if (from >= end) return;
    // Only the first line may start before the bytes; the walk steps on from there by offset.
    const std::uint64_t line = from & ~std::uint64_t{63};
    __builtin_prefetch(mBytes + (std::max<std::uint64_t>(line, mBase) - mBase));
    for (std::uint64_t at = line + 64 - mBase, last = end - mBase; at < last; at += 64) {
        __builtin_prefetch(mBytes + at);
    }
    fetched = static_cast<std::uint32_t>(end);
}

bool KVizFieldList::ParseBinaryRecord(const char* name, std::uint32_t& position) {
    if (!mStream || !mStream->IsOpen() || !name) return false;
    const int saved = mStream->Tell();
    mStream->Seek(2, 0);
    const int size = mStream->Tell();
    mStream->SetPosition(static_cast<int>(mStart));
    unsigned char header[13 + 255];
    bool found = false;
    std::uint32_t next = 0;
    if (size >= 0 && mStream->Read(header, 13) == 13) {
        auto u32 = [this](const unsigned char* p) {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return mBigEndian ? Swap32(v) : v;
        };
        const std::uint32_t end = u32(header);
        const std::uint32_t length = u32(header + 8);
        const std::size_t nameLength = header[12];
        const std::uint64_t blockAt = static_cast<std::uint64_t>(mStart) + 13 + nameLength + length;
        found = end != 0 && end > mStart && end <= static_cast<std::uint32_t>(size) &&
                blockAt < end && mStream->Read(header + 13, nameLength) == nameLength &&
                nameLength == std::strlen(name) && std::memcmp(header + 13, name, nameLength) == 0;
        if (found) {
            mStart = static_cast<std::uint32_t>(blockAt);
            mEndLimit = end;
            next = end;
            unsigned char null[13];
            mStream->SetPosition(static_cast<int>(end));
            if (mStream->Read(null, 13) == 13 &&
                std::all_of(null, null + 13, [](unsigned char b) { return b == 0; })) {
                next = end + 13;
            }
        }
    }
    mStream->SetPosition(saved);
    if (found) position = next;
    return found;
}
