// The read operations of KViz: cursors over the field tree of the open section.
#include "file/kviz.h"

#include <algorithm>
#include <cstdint>

// Opens the field at the instance its own cursor is on. The current index, mField and mValues
// change only once values are found, so a failed lookup leaves them as they were.
bool KViz::FieldReadBeginFound(const char* name) {
    if (!mCurrent || !name) return false;
    int index = -1;
    KVizField* field = mCurrent->FindField(name, &index);
    KVizFieldValues* values = field ? field->GetCurrentInstance() : nullptr;
    if (!values) return false;
    mCurrent->SetCurrentFieldIndex(index);
    mField = field;
    mValues = values;
    // An instance read before keeps its position, so it is rewound to the first value.
    values->SetValuePosition(0);
    return true;
}

bool KViz::FieldReadBeginInstance(const char* name, int instance) {
    if (!mCurrent) return false;
    int index = -1;
    KVizField* field = mCurrent->FindField(name, &index);
    // Checked before any cursor moves; it is also what lets mValues be used without a null test
    // below.
    if (!field || instance < 0 || instance >= field->GetInstanceCount()) return false;
    mCurrent->SetCurrentFieldIndex(index);
    field->SetCursor(instance);
    FollowCursor();
    mValues->SetValuePosition(0);
    return true;
}

bool KViz::FieldReadBeginAt(int fieldIndex, int instance) {
    if (!mCurrent) return false;
    KVizField* field = mCurrent->GetFieldAt(fieldIndex);
    if (!field) return false;
    // The field becomes current even when the instance does not exist.
    mCurrent->SetCurrentFieldIndex(fieldIndex);
    // With 2 instances and instance 5, the field becomes current, its cursor stays where it was
    // and the call returns false.
    if (instance >= 0 && instance < field->GetInstanceCount()) field->SetCursor(instance);
    FollowCursor();
    if (instance < 0 || instance >= field->GetInstanceCount()) return false;
    mValues->SetValuePosition(0);
    return true;
}

void KViz::FieldReadResetCursor() {
    if (mCurrent) mCurrent->ClearChild();
    FollowCursor();
}

int KViz::FieldReadGetCount() const {
    return mCurrent ? mCurrent->GetFieldCount() : 0;
}

int KViz::FieldReadGetCountOf(const char* name) const {
    KVizField* field = mCurrent ? mCurrent->FindField(name) : nullptr;
    return field ? field->GetInstanceCount() : 0;
}

int KViz::FieldReadGetIndexOf(const char* name) const {
    int index = -1;
    if (mCurrent) mCurrent->FindField(name, &index);
    return index;
}

const char* KViz::FieldReadGetName(int index) const {
    return mCurrent ? mCurrent->GetFieldNameAt(index) : "";
}

// A child position of 0 means that the values carry no nested block.
bool KViz::FieldReadIsBlock() const {
    return mValues && mValues->GetChildPosition() != 0;
}

bool KViz::FieldReadBlockBegin() {
    KVizFieldValues* values = mValues;
    if (!values || values->GetChildPosition() == 0) return false;
    KVizFieldList* child = mCurrent->EnterChildBlock(
        static_cast<std::uint32_t>(values->GetChildPosition()), values->GetChildEnd());
    if (!child) {
        // Deeper than any file this system writes: taken as damage, not followed.
        mStatus.SetLastError(eFileCorrupted);
        return false;
    }
    // The child becomes current before it is parsed and stays current when parsing fails;
    // FieldReadBlockEnd leads back to the parent. When no child could be entered, mCurrent has not
    // moved.
    mCurrent = child;
    const bool parsed = child->ParseBlock();
    FollowCursor();
    if (!parsed) {
        mStatus.SetLastError(eFileCorrupted);
        return false;
    }
    return true;
}

// Does nothing at the outermost list, which has no parent. Otherwise mCurrent moves up first,
// because the child is deleted through its parent and must no longer be current by then.
void KViz::FieldReadBlockEnd() {
    if (!mCurrent || !mCurrent->GetParent()) return;
    mCurrent = mCurrent->GetParent();
    mCurrent->DeleteChild();
    FollowCursor();
}

int KViz::FieldReadGetValueCount() const {
    return mValues ? mValues->GetValueCount() : 0;
}

int KViz::FieldReadGetRemainingValueCount() const {
    if (!mValues) return 0;
    // In 64 bits: a position handed back may be anything, negative included.
    const std::int64_t left =
        std::int64_t{mValues->GetValueCount()} - mValues->GetValuePosition();
    // With 5 values, position 2 leaves 3, and position 7 gives -2 and so 0. Position -2147483648
    // gives 2147483653, which does not fit an int and is capped.
    return left > 0 ? static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)) : 0;
}

// Looks at the value at the current position without moving on; 'S' is also the answer when no
// values are open.
char KViz::FieldReadGetValueType() const {
    return mValues ? mValues->GetValueType(mValues->GetValuePosition()) : 'S';
}

KTime KViz::FieldReadTimeOf() {
    KVizFieldValues* v = mValues;
    if (!v) return KTime();
    // In a binary file the value's own type byte decides: 'L' is ticks, anything else is read as
    // seconds. Text has no such byte, so the section version decides: 2000 means seconds, 2001
    // ticks. Either way one value is consumed.
    const bool ticks =
        mBinary ? v->GetValueType(v->GetValuePosition()) == 'L' : CurrentSectionVersion() > 2000;
    KTime time;
    if (ticks) {
        time.Set(v->GetInt64(v->NextPosition()));
    } else {
        time.SetSeconds(v->GetDouble(v->NextPosition()));
    }
    return time;
}

// The default stands in only when the field cannot be opened; once it is open, the result is
// whatever FieldReadChar gives. The other named reads of single values follow the same pattern.
char KViz::FieldReadNamedChar(const char* name, char defaultValue) {
    if (!FieldReadBegin(name)) return defaultValue;
    const char value = FieldReadChar();
    FieldReadEnd();
    return value;
}

// The pointer is handed on after FieldReadEnd, so the text it points to has to outlive that call.
// A missing field returns the caller's own default pointer.
const char* KViz::FieldReadNamedString(const char* name, const char* defaultValue) {
    if (!FieldReadBegin(name)) return defaultValue;
    const char* value = FieldReadString();
    FieldReadEnd();
    return value;
}

std::int32_t KViz::FieldReadNamedInt(const char* name, std::int32_t defaultValue) {
    if (!FieldReadBegin(name)) return defaultValue;
    const std::int32_t value = FieldReadInt();
    FieldReadEnd();
    return value;
}

std::int64_t KViz::FieldReadNamedInt64(const char* name, std::int64_t defaultValue) {
    if (!FieldReadBegin(name)) return defaultValue;
    const std::int64_t value = FieldReadInt64();
    FieldReadEnd();
    return value;
}

double KViz::FieldReadNamedDouble(const char* name, double defaultValue) {
    if (!FieldReadBegin(name)) return defaultValue;
    const double value = FieldReadDouble();
    FieldReadEnd();
    return value;
}

void KViz::FieldReadNamedDoubleArray(const char* name, double* values, const double* defaults,
                                     int count) {
    if (!FieldReadBegin(name)) {
        // Without defaults, a missing field leaves the array untouched.
        for (int i = 0; defaults && i < count; ++i) values[i] = defaults[i];
        return;
    }
    // Defaults do not fill up a short field: with 2 values and a count of 4, all four slots still
    // come from FieldReadDouble.
    for (int i = 0; i < count; ++i) values[i] = FieldReadDouble();
    FieldReadEnd();
}

// Reads from the current position of a field that is already open, and neither begins nor ends it.
void KViz::FieldReadVector3(double* values) {
    for (int i = 0; i < 3; ++i) values[i] = FieldReadDouble();
}

void KViz::FieldReadVector4(double* values) {
    for (int i = 0; i < 4; ++i) values[i] = FieldReadDouble();
}

KTime KViz::FieldReadNamedTime(const char* name) {
    if (!FieldReadBegin(name)) return KTime();
    const KTime time = FieldReadTime();
    FieldReadEnd();
    return time;
}

void KViz::FieldReadNamedTimeSpan(const char* name, KTime& start, KTime& stop) {
    // Both are reset first, so a missing field leaves no old times behind.
    start = stop = KTime();
    if (!FieldReadBegin(name)) return;
    // Start is stored before stop, and each read takes the next value, so the order matters.
    start = FieldReadTime();
    stop = FieldReadTime();
    FieldReadEnd();
}
