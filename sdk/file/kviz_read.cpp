// The read operations of KViz: cursors over the field tree of the open section.
#include "file/kviz.h"

bool KViz::FieldReadBegin(const char* name) {
    if (!mCurrent) return false;
    int index = -1;
    KVizField* field = mCurrent->FindField(name, &index);
    if (!field || !field->GetCurrentInstance()) return false;
    mCurrent->SetCurrentFieldIndex(index);
    field->GetCurrentInstance()->SetValuePosition(0);
    return true;
}

bool KViz::FieldReadBeginInstance(const char* name, int instance) {
    if (!mCurrent) return false;
    int index = -1;
    KVizField* field = mCurrent->FindField(name, &index);
    if (!field || instance < 0 || instance >= field->GetInstanceCount()) return false;
    mCurrent->SetCurrentFieldIndex(index);
    field->SetCursor(instance);
    field->GetCurrentInstance()->SetValuePosition(0);
    return true;
}

bool KViz::FieldReadBeginAt(int fieldIndex, int instance) {
    if (!mCurrent) return false;
    KVizField* field = mCurrent->GetFieldAt(fieldIndex);
    if (!field) return false;
    mCurrent->SetCurrentFieldIndex(fieldIndex);
    if (instance < 0 || instance >= field->GetInstanceCount()) return false;
    field->SetCursor(instance);
    field->GetCurrentInstance()->SetValuePosition(0);
    return true;
}

void KViz::FieldReadEnd() {
    KVizField* field = mCurrent ? mCurrent->GetCurrentField() : nullptr;
    if (field) field->AdvanceCursor();
}

void KViz::FieldReadResetCursor() {
    if (mCurrent) mCurrent->ClearChild();
}

int KViz::FieldReadGetCount() const {
    return mCurrent ? mCurrent->GetFieldCount() : 0;
}

int KViz::FieldReadGetCountOf(const char* name) const {
    KVizField* field = mCurrent ? mCurrent->FindField(name) : nullptr;
    return field ? field->GetInstanceCount() : 0;
}

const char* KViz::FieldReadGetName(int index) const {
    return mCurrent ? mCurrent->GetFieldNameAt(index) : "";
}

bool KViz::FieldReadIsBlock() const {
    KVizFieldValues* values = CurrentInstance();
    return values && values->GetChildPosition() != 0;
}

bool KViz::FieldReadBlockBegin() {
    KVizFieldValues* values = CurrentInstance();
    if (!values || values->GetChildPosition() == 0) return false;
    KVizFieldList* child = mCurrent->EnterChildBlock(
        static_cast<std::uint32_t>(values->GetChildPosition()), values->GetChildEnd());
    if (!child) {
        // Deeper than any file this system writes: taken as damage, not followed.
        mStatus.SetLastError(eFileCorrupted);
        return false;
    }
    mCurrent = child;
    if (!child->ParseBlock()) {
        mStatus.SetLastError(eFileCorrupted);
        return false;
    }
    return true;
}

void KViz::FieldReadBlockEnd() {
    if (!mCurrent || !mCurrent->GetParent()) return;
    mCurrent = mCurrent->GetParent();
    mCurrent->DeleteChild();
}

int KViz::FieldReadGetValueCount() const {
    KVizFieldValues* values = CurrentInstance();
    return values ? values->GetValueCount() : 0;
}

int KViz::FieldReadGetRemainingValueCount() const {
    KVizFieldValues* values = CurrentInstance();
    if (!values) return 0;
    const int left = values->GetValueCount() - values->GetValuePosition();
    return left > 0 ? left : 0;
}

char KViz::FieldReadGetValueType() const {
    KVizFieldValues* values = CurrentInstance();
    return values ? values->GetValueType(values->GetValuePosition()) : 'S';
}

namespace {

// Reads the value at the position through a getter and moves the position on.
template <typename Getter>
auto ReadNext(KVizFieldValues* values, Getter get) {
    const int i = values->GetValuePosition();
    values->SetValuePosition(i + 1);
    return get(*values, i);
}

}  // namespace

char KViz::FieldReadChar() {
    KVizFieldValues* v = CurrentInstance();
    return v ? ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetChar(i); }) : 0;
}

const char* KViz::FieldReadString() {
    KVizFieldValues* v = CurrentInstance();
    return v ? ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetString(i); }) : "";
}

std::int32_t KViz::FieldReadInt() {
    KVizFieldValues* v = CurrentInstance();
    return v ? ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetInt(i); }) : 0;
}

std::int64_t KViz::FieldReadInt64() {
    KVizFieldValues* v = CurrentInstance();
    return v ? ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetInt64(i); }) : 0;
}

float KViz::FieldReadFloat() {
    KVizFieldValues* v = CurrentInstance();
    return v ? ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetFloat(i); }) : 0.0f;
}

double KViz::FieldReadDouble() {
    KVizFieldValues* v = CurrentInstance();
    return v ? ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetDouble(i); }) : 0.0;
}

const void* KViz::FieldReadRaw(int& length) {
    length = 0;
    KVizFieldValues* v = CurrentInstance();
    if (!v) return nullptr;
    return ReadNext(v, [&length](KVizFieldValues& s, int i) { return s.GetRaw(i, length); });
}

KTime KViz::FieldReadTime() {
    KVizFieldValues* v = CurrentInstance();
    if (!v) return KTime();
    const bool ticks =
        mBinary ? v->GetValueType(v->GetValuePosition()) == 'L' : CurrentSectionVersion() > 2000;
    // The instance found once serves the value too: keys read a time each.
    KTime time;
    if (ticks) {
        time.Set(ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetInt64(i); }));
    } else {
        time.SetSeconds(ReadNext(v, [](KVizFieldValues& s, int i) { return s.GetDouble(i); }));
    }
    return time;
}

char KViz::FieldReadNamedChar(const char* name, char defaultValue) {
    if (!FieldReadBegin(name)) return defaultValue;
    const char value = FieldReadChar();
    FieldReadEnd();
    return value;
}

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
        for (int i = 0; defaults && i < count; ++i) values[i] = defaults[i];
        return;
    }
    for (int i = 0; i < count; ++i) values[i] = FieldReadDouble();
    FieldReadEnd();
}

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
    start = stop = KTime();
    if (!FieldReadBegin(name)) return;
    start = FieldReadTime();
    stop = FieldReadTime();
    FieldReadEnd();
}
