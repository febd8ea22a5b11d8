#pragma once
// The per-manager registry of class records, the process-wide map of property data types by name,
// and the process-wide pool of the classes that file readers register for object types they have
// no class for.

#include <cstdint>

#include "core/object/kclass_id.h"
#include "core/object/kviz_property_data_type.h"
#include "core/support/ksorted_map.h"

// Two ordered sets of class-record pointers: by class name, and by the pair (file type name,
// file sub-type name); both ordered byte-wise. Inserting a key already present replaces the
// stored pointer. The registry never owns the records.
class KVizClassRegistry {
public:
    KVizClassRegistry() = default;
    ~KVizClassRegistry();
    KVizClassRegistry(const KVizClassRegistry&) = delete;
    KVizClassRegistry& operator=(const KVizClassRegistry&) = delete;

    // False for a null record or when no node can be allocated.
    bool InsertByName(KClassIdInfo* info);
    bool InsertByFileType(KClassIdInfo* info);
    // Null when absent.
    KClassIdInfo* FindByName(const char* name) const;
    KClassIdInfo* FindByFileType(const char* typeName, const char* subTypeName) const;

    int GetNameCount() const { return mByName.mCount; }
    int GetFileTypeCount() const { return mByFileType.mCount; }

private:
    KMapTree mByName;
    KMapTree mByFileType;
};

// ---- process-wide data-type map -----------------------------------------------------------------

// Enters the handle under the name (a copy of the text is kept), replacing the handle of an equal
// name. False for a null name or when no node can be allocated.
bool KVizDataTypeMapInsert(const char* name, KVizPropertyDataType type);
// The handle stored under exactly that name; the null handle when absent.
KVizPropertyDataType KVizDataTypeMapFind(const char* name);
int KVizDataTypeMapCount();
// Moves on with every insertion: a handle found under a name stays the map's answer while the
// number stays the same.
std::uint64_t KVizDataTypeMapGeneration();

// ---- classes registered for file object types ---------------------------------------------------

// A file may name any number of object types; each unknown one would otherwise add a class record
// that lives until the process ends. Records are shared across managers by their name, parent and
// file names, and at most this many are ever made.
constexpr int kVizMaxFileClassRecords = 1024;

// The record made earlier for these name, parent and file names; null when there is none.
KClassIdInfo* KVizFindFileClassRecord(const char* name, KClassId parent, const char* typeName,
                                      const char* subTypeName);
// Remembers a new record; false (nothing remembered) once the cap is reached.
bool KVizAddFileClassRecord(KClassIdInfo* info);
int KVizGetFileClassRecordCount();
