#pragma once
// The process-wide catalogue of the file formats the SDK reads and writes. It lives from the first
// SDK manager of the process to the last: every manager acquires it when built and releases it
// when destroyed.
//
// Each format registers its reader entries and writer entries with two callbacks: one that builds
// a reader or writer, and one that describes the entries (extensions, descriptions, version names,
// native flag). The importer and exporter address an entry by its index, which stays the same for
// the whole life of the registry: only the registrar installed before the registry is created
// fills it, and nothing changes it afterwards.
//
// The registry pointer and its reference count are guarded by one lock, so that managers may be
// built and destroyed on several threads. The entries need no lock: they do not change once the
// registry exists.

#include <memory>
#include <vector>

class KVizExporter;
class KVizImporter;
class KVizIOPluginRegistry;
class KVizReader;
class KVizSdkManagerBase;
class KVizWriter;

// Builds a reader or writer for one entry: sub-index is the entry's index among the entries its
// registration added. Null when nothing can be built; the caller owns the result.
using KVizReaderCreateCallback = KVizReader* (*)(KVizSdkManagerBase* manager,
                                                 KVizImporter* importer, int subIndex);
using KVizWriterCreateCallback = KVizWriter* (*)(KVizSdkManagerBase* manager,
                                                 KVizExporter* exporter, int subIndex);
// Describes a format's entries; see EInfoKind for what each kind answers. Null for any other kind.
using KVizIOInfoCallback = const void* (*)(int kind, int subIndex);
// Fills a new registry with every format.
using KVizFormatRegistrar = void (*)(KVizIOPluginRegistry& registry);

struct KVizReaderEntry {
    // Without the dot, lower case.
    const char* mExtension;
    // As in a file-type filter.
    const char* mDescription;
    KVizReaderCreateCallback mCreate;
    // Index of the first entry of the same registration.
    int mFirstIndex;
    bool mNative;
};

struct KVizWriterEntry {
    const char* mExtension;
    const char* mDescription;
    // Null-terminated list of the file versions the writer can produce, or null.
    const char* const* mVersionNames;
    KVizWriterCreateCallback mCreate;
    int mFirstIndex;
    bool mNative;
};

class KVizIOPluginRegistry {
public:
    // What an info callback answers for each kind.
    enum EInfoKind {
        // Null-terminated list of extensions, one per entry of the format.
        eInfoExtensions = 0,
        // List of descriptions, parallel to the extensions.
        eInfoDescriptions = 1,
        // Writers: the version-name list of the entry with that sub-index, or null.
        eInfoVersionNames = 2,
        // A byte holding the entry's native flag, or null when the entry is not native.
        eInfoNativeFlag = 0xFBFB
    };

    // Runs the registrar, when there is one, to fill the new registry.
    explicit KVizIOPluginRegistry(KVizFormatRegistrar registrar = nullptr);
    ~KVizIOPluginRegistry();
    KVizIOPluginRegistry(const KVizIOPluginRegistry&) = delete;
    KVizIOPluginRegistry& operator=(const KVizIOPluginRegistry&) = delete;

    // Adds one entry per extension the info callback lists. first: index of the first entry
    // added, -1 when none; count: entries added. An empty or missing extension list adds nothing.
    void RegisterReader(KVizReaderCreateCallback create, KVizIOInfoCallback info, int& first,
                        int& count);
    void RegisterWriter(KVizWriterCreateCallback create, KVizIOInfoCallback info, int& first,
                        int& count);

    // The entry's reader or writer; null outside the entries or when the entry cannot build one.
    std::unique_ptr<KVizReader> CreateReader(KVizSdkManagerBase* manager, KVizImporter* importer,
                                             int index) const;
    std::unique_ptr<KVizWriter> CreateWriter(KVizSdkManagerBase* manager, KVizExporter* exporter,
                                             int index) const;

    // The first entry whose text equals the argument ignoring letter case; -1 when none.
    int FindReaderByExtension(const char* extension) const;
    int FindWriterByDescription(const char* description) const;
    // Looks the text after the last '.' of the name up among the reader entries (the file is not
    // read) and stores the result, -1 included, in index. False for a null name, and with index
    // untouched for a name without a dot; else whether an entry was found.
    bool DetectReaderForFileName(const char* fileName, int& index) const;

    // False outside the entries.
    bool IsNativeReader(int index) const;
    bool IsNativeWriter(int index) const;
    // Null outside the entries.
    const char* GetWriterExtension(int index) const;

    // The first VIZ entries, which the importer and exporter use by default; -1 until the
    // registrar names them.
    int GetNativeReaderIndex() const { return mNativeReaderIndex; }
    int GetNativeWriterIndex() const { return mNativeWriterIndex; }
    void SetNativeReaderIndex(int index) { mNativeReaderIndex = index; }
    void SetNativeWriterIndex(int index) { mNativeWriterIndex = index; }

    int GetReaderCount() const { return static_cast<int>(mReaders.size()); }
    int GetWriterCount() const { return static_cast<int>(mWriters.size()); }
    // Null outside the entries.
    const KVizReaderEntry* GetReaderEntry(int index) const;
    const KVizWriterEntry* GetWriterEntry(int index) const;

private:
    std::vector<KVizReaderEntry> mReaders;
    std::vector<KVizWriterEntry> mWriters;
    int mNativeReaderIndex = -1;
    int mNativeWriterIndex = -1;
};

// Creates the registry when none exists (running the installed registrar), then counts one more
// user.
void KVizIOPluginRegistryAcquire();
// Counts one user less; the last release destroys the registry. A release without a matching
// acquire does nothing.
void KVizIOPluginRegistryRelease();
// The registry; null while none exists.
KVizIOPluginRegistry* KVizIOPluginRegistryGet();
int KVizIOPluginRegistryGetReferenceCount();

// The registrar that the next new registry runs. The layer that knows every format installs it
// before the first acquire; a registry that exists already keeps its entries.
// Install sets it only when none is set yet and answers whether it did; Set replaces it and
// answers the previous one (null clears it).
bool KVizIOPluginRegistryInstallRegistrar(KVizFormatRegistrar registrar);
KVizFormatRegistrar KVizIOPluginRegistrySetRegistrar(KVizFormatRegistrar registrar);
