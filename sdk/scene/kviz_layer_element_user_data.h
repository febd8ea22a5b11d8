#pragma once
// KVizLayerElementUserData: the layer element that attaches arbitrary per-element data to a
// geometry: named columns, each of a simple data type, with one growable array of values per
// column. The SDK manager creates and owns these elements.

#include "core/object/kviz_property_data_type.h"
#include "core/support/kitem_array.h"
#include "core/support/kstring.h"
#include "scene/kviz_layer_element.h"

class KVizLayerElementUserData : public KVizLayerElement {
public:
    // Mapping and reference mode 0, empty name and index array, the id, the data types in order
    // (in an array of the source's block size), one value array per column whose base value type
    // is bool, integer, float or double (none for other types) and a copy of each column name
    // (a null name gives an empty one).
    KVizLayerElementUserData(int id, const KArrayTemplate<KVizPropertyDataType>& dataTypes,
                             const KArrayTemplate<const char*>& dataNames);
    // Empty arrays, then assignment from the other element.
    KVizLayerElementUserData(const KVizLayerElementUserData& other);
    ~KVizLayerElementUserData() override;

    // Takes the other's columns (names, data types and values), id and index array. Mapping mode,
    // reference mode and name stay as they were. Assigning an element to itself changes nothing.
    KVizLayerElementUserData& operator=(const KVizLayerElementUserData& other);

    // Frees every column value array and every column name, and empties the name, data-type,
    // direct and index arrays.
    void ReleaseData();
    // Sizes the direct array to the number of column data types and creates each column's value
    // array by the base value type: 1 byte for bool, 4 for integer and float, 8 for double; a
    // column of any other type has none.
    void AllocateColumns();

    int GetId() const { return mId; }
    // The number of columns.
    int GetArrayCount() const { return mDataTypes.GetCount(); }
    // The data type of the column; the null data type outside 0..count-1.
    KVizPropertyDataType GetDataType(int column) const;
    // The column's name; null outside 0..count-1.
    const char* GetDataName(int column) const;
    // The column's value array; null outside 0..count-1 and for a column without values.
    KItemArray* GetDirectArrayVoid(int column);
    const KItemArray* GetDirectArrayVoid(int column) const;
    const KArrayTemplate<KVizPropertyDataType>& GetDataTypes() const { return mDataTypes; }

    // Bytes of one value of a column of that data type; 0 when such a column holds no values.
    static int GetValueSize(const KVizPropertyDataType& type);

private:
    // The value array pointer held in the direct array at the column.
    KItemArray* ColumnAt(int column) const;
    void SetColumnAt(int column, KItemArray* values);

    int mId = 0;
    KArrayTemplate<KVizPropertyDataType> mDataTypes;
    KArrayTemplate<KString*> mDataNames;
};
