/*
 * Maps file extensions and descriptions to the callbacks that create readers and writers, and
 * shares one such table across the process. A format registers through an info callback whose
 * lists become consecutive entries, and an entry's position is the index by which callers later
 * create from it or ask about it. The shared table is filled by the installed registrar on an
 * acquire that finds no table, and destroyed when the last reference is released, so a registrar
 * has to be installed before that acquire for its formats to appear.
 */
#include "io/kviz_io_plugin_registry.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <new>

#include "io/kviz_reader.h"
#include "io/kviz_writer.h"

namespace {

// The one registry of the process and its users, with the registrar that fills a new one.
struct ProcessRegistry {
    // Guards the other three fields; the functions below hold it whenever they touch them.
    std::mutex mLock;
    std::unique_ptr<KVizIOPluginRegistry> mRegistry;
    int mReferenceCount = 0;
    KVizFormatRegistrar mRegistrar = nullptr;
};

ProcessRegistry& Process() {
    // Never destroyed: a manager that outlives static destruction may still release.
    static auto* process = new ProcessRegistry;
    return *process;
}

bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // At least one string has ended here, so they are equal only if both have: "ab" against "abc"
    // compares 0 with 'c' and fails.
    return *a == *b;
}

template <class Entry>
const Entry* EntryAt(const std::vector<Entry>& entries, int index) {
    if (index < 0 || index >= static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

// The text at i of a null-terminated list whose terminator lies at or after i.
const char* ListItem(const void* list, int i) {
    return list ? static_cast<const char* const*>(list)[i] : nullptr;
}

// The entries a format's info callback describes, each handed to add with its sub-index,
// extension, description and native flag. first and count as RegisterReader gives them.
template <class Add>
void RegisterEntries(KVizIOInfoCallback info, int base, int& first, int& count, Add add) {
    // Set before the null check, so a format without an info callback still gives its caller
    // defined results: -1 and 0.
    first = -1;
    count = 0;
    if (!info) return;
    const void* extensions = info(KVizIOPluginRegistry::eInfoExtensions, 0);
    const void* descriptions = info(KVizIOPluginRegistry::eInfoDescriptions, 0);
    // The description list may be shorter than the extension list: its end stays the end.
    bool descriptionsLeft = descriptions != nullptr;
    // With base 4 and two extensions, the entries land at 4 and 5, first becomes 4 and count 2. An
    // empty list leaves first at -1.
    for (int i = 0; ListItem(extensions, i); ++i) {
        const char* description = descriptionsLeft ? ListItem(descriptions, i) : nullptr;
        descriptionsLeft = description != nullptr;
        const auto* native =
            static_cast<const unsigned char*>(info(KVizIOPluginRegistry::eInfoNativeFlag, i));
        add(i, ListItem(extensions, i), description, base, native && *native != 0);
        if (first == -1) first = base + i;
        ++count;
    }
}

}  // namespace

// ---- the registry ---------------------------------------------------------------------------

KVizIOPluginRegistry::KVizIOPluginRegistry(KVizFormatRegistrar registrar) {
    if (registrar) registrar(*this);
}

KVizIOPluginRegistry::~KVizIOPluginRegistry() = default;

void KVizIOPluginRegistry::RegisterReader(KVizReaderCreateCallback create, KVizIOInfoCallback info,
                                          int& first, int& count) {
    // The count is taken as an argument, before any entry is pushed, so all entries of this call
    // store the same base. CreateReader relies on that to get back the sub-index.
    RegisterEntries(
        info, GetReaderCount(), first, count,
        [&](int, const char* extension, const char* description, int base, bool native) {
            mReaders.push_back({extension, description, create, base, native});
        });
}

void KVizIOPluginRegistry::RegisterWriter(KVizWriterCreateCallback create, KVizIOInfoCallback info,
                                          int& first, int& count) {
    RegisterEntries(
        info, GetWriterCount(), first, count,
        [&](int i, const char* extension, const char* description, int base, bool native) {
            // Version names are asked for per sub-index, unlike the extension and description
            // lists, which are fetched once. The info callback is not null here, since
            // RegisterEntries returns early without one.
            const auto* versions =
                static_cast<const char* const*>(info(KVizIOPluginRegistry::eInfoVersionNames, i));
            mWriters.push_back({extension, description, versions, create, base, native});
        });
}

std::unique_ptr<KVizReader> KVizIOPluginRegistry::CreateReader(KVizSdkManagerBase* manager,
                                                               KVizImporter* importer,
                                                               int index) const {
    const KVizReaderEntry* entry = GetReaderEntry(index);
    if (!entry || !entry->mCreate) return nullptr;
    // The format's callback expects its own sub-index, not the table's: index 5 in a format that
    // starts at 4 passes 1. The caller owns the reader that comes back.
    return std::unique_ptr<KVizReader>(
        entry->mCreate(manager, importer, index - entry->mFirstIndex));
}

std::unique_ptr<KVizWriter> KVizIOPluginRegistry::CreateWriter(KVizSdkManagerBase* manager,
                                                               KVizExporter* exporter,
                                                               int index) const {
    const KVizWriterEntry* entry = GetWriterEntry(index);
    if (!entry || !entry->mCreate) return nullptr;
    return std::unique_ptr<KVizWriter>(
        entry->mCreate(manager, exporter, index - entry->mFirstIndex));
}

int KVizIOPluginRegistry::FindReaderByExtension(const char* extension) const {
    // Entries are searched in registration order, so when two formats share an extension the one
    // registered first is found.
    for (std::size_t i = 0; i < mReaders.size(); ++i) {
        if (EqualsNoCase(mReaders[i].mExtension, extension)) return static_cast<int>(i);
    }
    return -1;
}

int KVizIOPluginRegistry::FindWriterByDescription(const char* description) const {
    for (std::size_t i = 0; i < mWriters.size(); ++i) {
        if (EqualsNoCase(mWriters[i].mDescription, description)) return static_cast<int>(i);
    }
    return -1;
}

bool KVizIOPluginRegistry::DetectReaderForFileName(const char* fileName, int& index) const {
    if (!fileName) return false;
    // Only the part after the last dot counts: "scene.old.viz" looks up "viz". A name without a
    // dot leaves index untouched, while an unknown extension sets it to -1.
    const char* dot = std::strrchr(fileName, '.');
    if (!dot) return false;
    index = FindReaderByExtension(dot + 1);
    return index != -1;
}

bool KVizIOPluginRegistry::IsNativeReader(int index) const {
    const KVizReaderEntry* entry = GetReaderEntry(index);
    return entry && entry->mNative;
}

bool KVizIOPluginRegistry::IsNativeWriter(int index) const {
    const KVizWriterEntry* entry = GetWriterEntry(index);
    return entry && entry->mNative;
}

const char* KVizIOPluginRegistry::GetWriterExtension(int index) const {
    const KVizWriterEntry* entry = GetWriterEntry(index);
    return entry ? entry->mExtension : nullptr;
}

const KVizReaderEntry* KVizIOPluginRegistry::GetReaderEntry(int index) const {
    return EntryAt(mReaders, index);
}

const KVizWriterEntry* KVizIOPluginRegistry::GetWriterEntry(int index) const {
    return EntryAt(mWriters, index);
}

// ---- the process's registry -----------------------------------------------------------------

void KVizIOPluginRegistryAcquire() {
    ProcessRegistry& process = Process();
    std::lock_guard<std::mutex> lock(process.mLock);
    // Checked and built under the lock, so simultaneous first acquires make one registry. The
    // registrar therefore runs with the lock held and must not call the process-wide functions
    // here, as the mutex is not recursive.
    if (!process.mRegistry) {
        try {
            process.mRegistry = std::make_unique<KVizIOPluginRegistry>(process.mRegistrar);
        } catch (const std::bad_alloc&) {
            // No registry: the importer and exporter find no format, and the next acquire tries
            // again.
        }
    }
    // Counted even when the registry could not be built, so that every acquire pairs with one
    // release.
    ++process.mReferenceCount;
}

void KVizIOPluginRegistryRelease() {
    ProcessRegistry& process = Process();
    // Declared outside the locked block so that the registry is destroyed after the lock is let
    // go.
    std::unique_ptr<KVizIOPluginRegistry> last;
    {
        std::lock_guard<std::mutex> lock(process.mLock);
        // A release without a matching acquire is ignored, which keeps the count from going below
        // zero.
        if (process.mReferenceCount <= 0) return;
        if (--process.mReferenceCount > 0) return;
        last = std::move(process.mRegistry);
    }
}

// The pointer carries no reference of its own: it stays valid only while some acquire is still
// unreleased. Null when no registry is held.
KVizIOPluginRegistry* KVizIOPluginRegistryGet() {
    ProcessRegistry& process = Process();
    std::lock_guard<std::mutex> lock(process.mLock);
    return process.mRegistry.get();
}

int KVizIOPluginRegistryGetReferenceCount() {
    ProcessRegistry& process = Process();
    std::lock_guard<std::mutex> lock(process.mLock);
    return process.mReferenceCount;
}

bool KVizIOPluginRegistryInstallRegistrar(KVizFormatRegistrar registrar) {
    ProcessRegistry& process = Process();
    std::lock_guard<std::mutex> lock(process.mLock);
    // The first registrar installed stays. A registry that already exists is not refilled, because
    // the registrar is used only when one is built.
    if (process.mRegistrar) return false;
    process.mRegistrar = registrar;
    return true;
}

// Replaces whatever is installed, null included, and answers the previous registrar so that the
// caller can put it back.
KVizFormatRegistrar KVizIOPluginRegistrySetRegistrar(KVizFormatRegistrar registrar) {
    ProcessRegistry& process = Process();
    std::lock_guard<std::mutex> lock(process.mLock);
    KVizFormatRegistrar previous = process.mRegistrar;
    process.mRegistrar = registrar;
    return previous;
}
