#pragma once
// KVizField and KVizFieldList: the parsed tree of a section of a VIZ field file.
//
// A list is one block: the top level of a section or the sub-block of one field instance. It is
// parsed when it is entered, its sub-blocks only when they are entered in turn. Fields are kept
// sorted by name with letter case ignored; a name met twice is one field with two instances.
//
// A file is untrusted input: every offset, count and length is checked against the bytes that
// really hold it before it is used, so a damaged file gives a failed parse, never a wild read or
// an allocation larger than the file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/kread_buffer.h"
#include "file/kviz_field_names.h"
#include "file/kviz_field_values.h"
#include "file/kviz_level_bytes.h"
#include "file/kviz_record_patterns.h"

class KChainedFile;

class KVizField {
public:
    int GetInstanceCount() const { return static_cast<int>(mCount); }
    KVizFieldValues* GetInstanceAt(int i) {
        return static_cast<std::uint32_t>(i) < mCount ? mInstances + i : nullptr;
    }
    // The instance at the read cursor.
    KVizFieldValues* GetCurrentInstance() { return GetInstanceAt(mCursor); }
    void ResetCursor() { mCursor = 0; }
    void SetCursor(int i) { mCursor = i; }
    void AdvanceCursor() { ++mCursor; }
    int GetCursor() const { return mCursor; }
    // The name; not zero-terminated (KVizFieldList::GetFieldNameAt gives a terminated copy).
    std::string_view GetName() const { return mName; }
    // Whether the zero-terminated text is the field's name, letter case ignored.
    bool IsNamed(const char* name) const {
        const std::size_t length = mName.size();
        for (std::size_t i = 0; i < length; ++i) {
            // A name read from a file may hold a zero byte, which no text given here can match.
            if (name[i] == '\0' || !KVizFieldNames::SameLetter(mName[i], name[i])) return false;
        }
        return name[length] == '\0';
    }

private:
    friend class KVizFieldList;
    // Where the name lies in the block's bytes (binary), or among the texts of the field's
    // list (text files, and a binary name once a zero-terminated copy was asked for): both live
    // as long as the field.
    std::string_view mName{""};
    // Whether mName is a zero-terminated copy among the list's texts.
    bool mNameKept = false;
    // The field's run of the block's instances, in the order of the file.
    KVizFieldValues* mInstances = nullptr;
    std::uint32_t mCount = 0;
    int mCursor = 0;
};

class KVizFieldList {
public:
    // Deepest block a reader may enter, counting the top level as 0.
    static constexpr int kMaxDepth = 200;

    KVizFieldList(KChainedFile* stream, std::uint32_t start, bool binary, bool bigEndian,
                  KVizFieldList* parent = nullptr);
    ~KVizFieldList();
    KVizFieldList(const KVizFieldList&) = delete;
    KVizFieldList& operator=(const KVizFieldList&) = delete;

    int GetFieldCount() const { return static_cast<int>(mFields.size()); }
    KVizField* GetFieldAt(int i) {
        return static_cast<std::size_t>(i) < mFields.size() ? &mFields[i] : nullptr;
    }
    // Zero-terminated; empty text out of range. A binary field's name is copied among the
    // list's texts the first time it is asked for here: readers mostly look fields up by name.
    const char* GetFieldNameAt(int i);
    // The field of that name (letter case ignored) and its index in the sorted order; null and -1
    // when absent.
    KVizField* FindField(const char* name, int* index = nullptr) {
        if (index) *index = -1;
        if (!name || !MayHold(name)) return nullptr;
        return FindAmongFields(name, index);
    }
    // False when no field of the block has that name (letter case ignored); true when one may.
    // Every field's name is among those it answers true for.
    bool MayHold(const char* name) const {
        return (mPresent & KVizFieldNames::PresenceBit(name)) != 0;
    }
    KVizField* GetCurrentField() { return GetFieldAt(mCurrentField); }
    int GetCurrentFieldIndex() const { return mCurrentField; }
    void SetCurrentFieldIndex(int i) { mCurrentField = i; }

    // Creates the child list at a sub-block position and answers it; null beyond kMaxDepth. A
    // binary sub-block is read no further than childEnd, the end of the record holding it (0:
    // no bound), so blocks nest strictly and never overlap.
    KVizFieldList* EnterChildBlock(std::uint32_t childPosition, std::uint32_t childEnd = 0);
    KVizFieldList* GetChild() const { return mChild.get(); }
    KVizFieldList* GetParent() const { return mParent; }
    // Frees the child and rewinds every cursor of the block.
    void ClearChild();
    // Leaves the child block: the child list is kept, emptied when it is entered again, for
    // the next block entered from here (a section has a block per object, curve and layer, and
    // a fresh list each time cost more than the records of most of them).
    void DeleteChild();
    void Clear();

    // Binary: finds the record of that name with a sub-block at the start position and moves the
    // start into the sub-block; position receives where the next top-level record begins. ASCII:
    // finds the first top-level field and its block marker.
    bool ParseRecord(const char* name, std::uint32_t& position);
    // Parses the block; false when it is corrupt (binary: a record out of bounds; text: the file
    // ends inside the block or inside one of its sub-blocks). What a text block parsed before the
    // end stays readable.
    bool ParseBlock();
    // Binary: a parse reads no byte at or beyond this stream position (default: the stream's end).
    void SetEndLimit(std::uint32_t end) { mEndLimit = end; }

    std::uint32_t GetStart() const { return mLevel ? mLevelFrom : mStart; }
    // Binary: where the parsed block's closing null record ends (0 before a parse).
    std::uint32_t GetParsedEnd() const { return mParsedEnd; }
    int GetDepth() const { return mDepth; }
    bool IsBinary() const { return mBinary; }
    // Binary blocks larger than this are read level by level (see KVizLevelBytes), their
    // sub-blocks through a window of this size. Tests make it small, to read small files so.
    static void SetWindowBytes(std::uint32_t bytes);

private:
    // FindField for a name that may be one of the fields'.
    KVizField* FindAmongFields(const char* name, int* index);
    bool ParseBinaryBlock();
    // What a parse needs only while it runs, kept by the top list of the tree and lent to each
    // block it parses: a section has a block per object, curve and layer, and fresh lists for
    // each cost more than its records. Blocks are parsed one at a time, so one set serves them
    // all; each parse starts by emptying it.
    struct ScanLists {
        std::vector<std::uint32_t> counts;  // instances of each name number
        std::vector<std::uint32_t> names;   // the name number of each record
        std::vector<std::uint32_t> firstInstance;  // where each field's instances start
        std::vector<std::uint32_t> filled;  // instances of each name number made so far
        KVizFieldNames fieldNames;          // the names met, numbered
        // The order of the fields of a block, kept for the next block like it: a section holds
        // many blocks of one kind, each with the same names met in the same order, and blocks
        // of other kinds between them (their sub-blocks, their neighbours'), so a few orders
        // are kept, one for each depth and count of names. A block whose names are, byte for
        // byte and in the order met, those an order was worked out for takes that order.
        struct Order {
            // The names met that have instances, as KVizFieldNames::SortKey and name number,
            // sorted into the order of the fields.
            std::vector<std::pair<std::uint64_t, std::uint32_t>> fields;
            std::uint64_t present = 0;  // the presence bits of the fields' names
            // The names it was worked out for, one after another, and where each ends.
            std::string names;
            std::vector<std::uint32_t> ends;
            // Whether names and ends are whole and fields their order.
            bool known = false;
        };
        static constexpr std::size_t kOrders = 16;
        Order orders[kOrders];
        // The names of the records of a binary block, kept for the next block like it: blocks of
        // one kind (an object's properties, a curve's channels) mostly hold the same records in
        // the same order. A block whose records are, one by one and byte for byte, named as
        // those of a kept shape takes the shape's numbering and order without a look-up of any
        // name; any other block is scanned name by name. Kept by depth and first two names.
        struct Shape {
            std::string names;                   // the names numbered, one after another
            std::vector<std::uint32_t> ends;     // where each numbered name ends in names
            std::vector<std::uint32_t> records;  // the name number of each record
            std::vector<std::uint32_t> counts;   // the records of each name number
            // Where the instances of each name number start, as LayOutFields lays them out.
            std::vector<std::uint32_t> firstInstance;
            bool grouped = false;                // whether each name's records follow one another
            bool known = false;                  // whether the above are whole
            // The order of the fields, sorted once a block of the shape had instances of every
            // name, and whether it is whole.
            std::vector<std::pair<std::uint64_t, std::uint32_t>> fields;
            std::uint64_t present = 0;  // the presence bits of the fields' names
            bool ordered = false;
            // Grouped shapes: the value list of each record of the first block parsed whole as
            // the shape, copied, with an instance attached to each copy whose offsets it keeps
            // (unattached for the other lists). The blocks of a kind mostly hold lists laid out
            // alike record by record (an object's properties), though unlike one another: a
            // record whose list is laid out as its copy takes the copy's offsets without a walk.
            KVizValueTable listTable;                // the copies' instances take nothing of it
            std::vector<unsigned char> listBytes;    // the copies, one after another
            std::vector<KVizFieldValues> lists;      // one a record, or none kept
            std::vector<std::uint32_t> listLengths;  // the length of each copy
            // Grouped shapes: the pattern of each record of that first block and the layout of
            // its list, for the records whose list has one (KVizFieldValues::GetLayout); a
            // record holding its pattern is attached with that layout, its header, name and
            // values checked a few words at a time. As many as the records, or none.
            KVizRecordPatterns patterns;
            std::vector<KVizFieldValues::Layout> layouts;
            bool listsKnown = false;                 // whether the above are whole
        };
        static constexpr std::size_t kShapes = 32;
        // A block of more records is scanned name by name, not kept: few blocks are that long.
        static constexpr std::size_t kMostShapeRecords = 256;
        Shape shapes[kShapes];
        // The shape of the block being parsed when its names are, byte for byte, the shape's.
        Shape* shape = nullptr;
        // Whether every name numbered is known to have instances (filled holds the counts of a
        // block whose records were all made): its fields need no look at each count.
        bool everyNameFilled = false;
        void Empty() {
            counts.clear();
            names.clear();
            firstInstance.clear();
            filled.clear();
            fieldNames.clear();
            shape = nullptr;
            everyNameFilled = false;
        }
    };
    // Made by the top list's first parse: the lists of sub-blocks, one a block entered, need none.
    ScanLists& Scratch() {
        if (!mTop->mScanLists) mTop->mScanLists = std::make_unique<ScanLists>();
        return *mTop->mScanLists;
    }
    // Walks the record headers from the start: the instances of each name (numbered as the
    // scratch's names number them) go into counts, and stop receives where the records that may
    // be parsed end. grouped tells whether each name's records follow one another (then record
    // i makes instance i); if not, names receives the name number of each record. False when a
    // record is out of bounds before the block's closing record, or a record ending at 0 is not
    // that closing record. The names are kept as the shape (null: none) once the block is
    // scanned whole.
    template <bool BigEndian>
    bool ScanBinaryRecords(ScanLists::Shape* shape, std::vector<std::uint32_t>& counts,
                           std::vector<std::uint32_t>& names, std::uint32_t& stop, bool& grouped);
    bool ClosesBlock(const unsigned char* record, std::uint32_t pos) const;
    // What a binary record header at a position is, its bounds checked.
    enum class Header { kRecord, kClosing, kDamaged };
    // kRecord: a record whose name and values lie within its end, which lies within the bytes
    // and past the position; end, name and nameLength receive them. kClosing: the block's
    // closing null record. kDamaged: anything else.
    template <bool BigEndian>
    Header ReadHeader(std::uint32_t pos, std::uint32_t& end, const char*& name,
                      std::uint32_t& nameLength) const;
    // The slot of the kept shape of the block by its depth and first two names; null for a block
    // that does not start with a whole record.
    template <bool BigEndian>
    ScanLists::Shape* ShapeSlot();
    // The scan and the parse of a block whose records may be named as those of the shape, in
    // one walk: a block that is the shape's is otherwise walked twice, once for its names and
    // once for its values. True when its records are, one by one, named as the shape's and the
    // block closes after them: then the instances and the scratch's counts and filled counts
    // are as ScanBinaryRecords and ParseBinaryRecords leave them (the scratch's names are not
    // needed: the shape numbers the records), and stop, made and parsed receive their answers.
    // False otherwise, with the scratch and the block's table holding what the walk made, for
    // the caller to empty.
    template <bool BigEndian>
    bool ParseAsShape(const ScanLists::Shape& shape, std::uint32_t& stop, std::size_t& made,
                      bool& parsed);
    // Keeps the lists of the block just parsed whole as the grouped shape's copies, and its
    // records' patterns; a shortage leaves them unknown, and the parse unchanged.
    template <bool BigEndian>
    void KeepLists(ScanLists::Shape& shape) noexcept;
    // ParseAsShape for a block whose records all lie as those of the grouped shape's first
    // block, which held no sub-block (KVizRecordPatterns::LearnBlock): true when its records
    // and its closing one are, place by place, those of that block, with every instance made
    // and named as ParseAsShape would make it, and stop where the closing record lies. False
    // for any other block, with no name numbered (the instances are made again by the walk).
    template <bool BigEndian>
    bool TakeBlockAsPattern(const ScanLists::Shape& shape, std::uint32_t& stop);
    // Keeps the pattern and layout of each record of the block just parsed whole as the grouped
    // shape. May throw std::bad_alloc.
    template <bool BigEndian>
    void KeepPatterns(ScanLists::Shape& shape);
    // Makes the instance of the record at pos, record number record of the grouped shape, when it
    // holds its pattern: then its header, name and values are as those of the shape's first
    // block, and it is attached as AttachRecord would attach it. False, with nothing made, for
    // any other record.
    template <bool BigEndian>
    bool TakeAsPattern(const ScanLists::Shape& shape, std::size_t record, std::uint32_t pos);
    // Keeps the names of the block just scanned whole as the shape of its slot.
    void KeepShape(ScanLists::Shape& shape, const std::vector<std::uint32_t>& counts,
                   const std::vector<std::uint32_t>& names, bool grouped);
    // The numbers of the names met that have instances, sorted into the order of their fields,
    // and the KVizFieldNames::PresenceBit of those names; true when every name met has instances.
    static bool SortFields(const KVizFieldNames& names, const std::vector<std::uint32_t>& filled,
                           std::vector<std::pair<std::uint64_t, std::uint32_t>>& fields,
                           std::uint64_t& present);
    // Makes the instance of every record before stop: grouped, record i makes instance i, else
    // names[i] is the name number of record i. made receives how many instances were made (the
    // damaged record's included); false at the first record whose values are damaged.
    template <bool BigEndian>
    bool ParseBinaryRecords(const std::vector<std::uint32_t>& names, std::uint32_t stop,
                            bool grouped, std::size_t& made);
    // Attaches the values of the record at pos, which ends at end, and its sub-block, to values;
    // false when its values are damaged. shaped and shapedLength: the last list of the walk
    // whose offsets are kept in its instance, and its length (the next list is mostly laid out
    // alike), updated here. kept, when not null, is a list of keptLength bytes the record's
    // list is first tried against.
    template <bool BigEndian>
    bool AttachRecord(KVizFieldValues& values, std::uint32_t pos, std::uint32_t end,
                      const KVizFieldValues*& shaped, std::uint32_t& shapedLength,
                      const KVizFieldValues* kept = nullptr, std::uint32_t keptLength = 0);
    // Room for the count of instances of each name met, all of them in one array laid out name
    // by name; the fields are made once the instances are (FinishFields). The scratch's filled
    // counts are the caller's to set.
    void LayOutFields(const std::vector<std::uint32_t>& counts);
    // Room for total instances, the room left before taken again when it is large enough.
    void MakeRoom(std::size_t total);
    // Room for the next instance of the field of name number name.
    KVizFieldValues& NextInstanceOf(std::uint32_t name);
    // A zero-terminated copy of a field's name among the list's texts.
    std::string_view KeepName(std::string_view name);
    // Makes a field of each name with instances, pointing at them, sorted by name.
    void FinishFields();
    // The order of the fields of the block just scanned, as name numbers: a kept one when its
    // names are the block's, else worked out and kept. present receives the presence bits of
    // the fields' names, kept with the order: a block's names are then not looked at again.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& FieldOrder(std::uint64_t& present);
    // Keeps the names of the block just scanned as those the order was worked out for, when every
    // one of them has instances (whole); else leaves the order unknown.
    void KeepOrder(ScanLists::Order& order, bool whole);
    bool ParseBinaryRecord(const char* name, std::uint32_t& position);
    // Makes a list left before ready to parse the block at start, as a new one would, keeping
    // the room it has.
    void Recycle(std::uint32_t start);
    // Makes the block's bytes available: the parent's buffer when it holds them, else read from
    // the stream up to the end limit.
    bool LoadBinaryBytes();
    // Gathers the block's own records, from mStart to the closing one, into mLevelBytes and
    // parses them there (see KVizLevelBytes); a record out of bounds or cut short is gathered as
    // one the parse finds damaged, as it would find it in the stream's bytes.
    template <bool BigEndian>
    void GatherLevel(std::uint32_t limit);
    // A child's bytes from the window, refilled from the child's start unless it holds them.
    void LendWindow(KVizFieldList& child, std::uint32_t limit);
    // The scan walks from one record header to the next, each load waiting for the one before:
    // in a file read but not yet looked at, every header would cost a wait for memory. The first
    // bytes of the block (its records, and mostly its sub-blocks) are asked for at once before
    // the walk, so that their fetches overlap. Only a hint: nothing is read.
    void FetchAhead();
    static constexpr std::uint32_t kFetchAhead = 64 * 1024;
    bool Has(std::uint32_t position, std::uint64_t count) const;

    bool ParseAsciiBlock();
    bool ParseAsciiRecord(const char* name, std::uint32_t& position);
    // Refills the text when its unread part is blank; false when nothing more can come.
    bool ReadAsciiBlockText();
    // The line of the file's text at the position, with its line end; false at the end.
    bool NextTextLine(std::uint32_t position, const char*& line, std::size_t& length);
    bool DamagedAtZero(std::uint32_t position) const;
    void AppendOwnText(const char* text, std::size_t length);
    void ResetAsciiText();
    // Next token from the read position; answers its delimiter (0 at the end of the text).
    char NextAsciiToken(std::string& token, bool& quoted);
    // Whether a ':' follows before any line end, '"', ',', '@' or the end of the text.
    bool IsNameAhead(std::size_t from);
    bool IsIssuedMarker(const std::string& token, std::uint32_t& position) const;
    void SkipAsciiWhitespace();
    bool AsciiTextLeft();

    KChainedFile* mStream;
    std::uint32_t mStart;
    bool mBinary;
    bool mBigEndian;
    KVizFieldList* mParent;
    KVizFieldList* mTop;  // the list of the section's top level: this one or an ancestor
    std::unique_ptr<ScanLists> mScanLists;  // used only by the top list
    std::uint32_t mFetchedTo = 0;  // top list: where the bytes FetchAhead asked for end
    int mDepth;
    std::unique_ptr<KVizFieldList> mChild;
    std::unique_ptr<KVizFieldList> mSpare;  // the child last left, for the next one
    // Sorted by name, letter case ignored, once the block is parsed.
    std::vector<KVizField> mFields;
    // The KVizFieldNames::PresenceBit of every field's name: a name whose bit is clear is none
    // of them.
    std::uint64_t mPresent = 0;
    // Room for every instance of the block, each made only when its record is parsed: a block of
    // a million keys would otherwise be written twice over.
    struct InstanceRoom {
        alignas(KVizFieldValues) unsigned char bytes[sizeof(KVizFieldValues)];
    };
    std::unique_ptr<InstanceRoom[]> mInstances;
    std::size_t mInstanceRoom = 0;  // instances mInstances has room for
    int mCurrentField = 0;
    static constexpr std::uint32_t kNoEndLimit = 0xffffffffu;
    // Fields a look-up walks one by one; beyond them it searches the sorted order.
    static constexpr std::size_t kLinearFields = 16;
    std::uint32_t mEndLimit = kNoEndLimit;
    std::uint32_t mParsedEnd = 0;

    KVizValueTable mValues;
    // Binary: the bytes from stream position mBase on.
    KReadBuffer mOwnedBytes;
    const unsigned char* mBytes = nullptr;
    std::uint32_t mBase = 0;
    std::uint32_t mSize = 0;
    // Read level by level: mBytes are mLevelBytes', positions in them, and mStart 0; the block
    // began at mLevelFrom in the stream and may be read up to mLevelLimit. The window serves the
    // sub-blocks and, while the records are gathered, the gathering.
    bool mLevel = false;
    std::uint32_t mLevelFrom = 0;
    std::uint32_t mLevelLimit = 0;
    KVizLevelBytes mLevelBytes;
    KVizByteWindow mWindow;

    // ASCII: the gathered text of the block's own level, with child markers.
    std::string mText;
    std::size_t mReadPosition = 0;
    std::uint32_t mNextLine = 0;
    bool mBlockEnded = false;
    bool mTextStarted = false;
    // The text is cut short or damaged: what was parsed stays readable, the parse fails.
    bool mTextDamaged = false;
    // The block is the content of a field's braces (a sub-block, or the record a look-up found):
    // the file ends only after its closing brace.
    bool mEnclosed = false;
    int mNesting = 0;
    // Positions of the child markers this block's gathering made, in increasing order: only
    // these may become sub-block positions.
    std::vector<std::uint32_t> mMarkers;
    // The last look-ahead for a name: from where it ran and where it stopped.
    bool mLookAheadKnown = false;
    std::size_t mLookAheadFrom = 0;
    std::size_t mLookAheadStop = 0;
};
