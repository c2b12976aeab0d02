// The stand-in file storage: opens or starts a pack, collects the files to add and writes the
// whole pack to a temporary file that replaces the old pack only once it is complete.

#include "outside/engine/PackFormat.h"
#include "outside/engine/StandInEngine.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>

namespace {

using grallic_pack::Entry;

// A file waiting to go into the pack.
struct Pending
{
    // The entry name: the last component of the path handed to addFile, compared to other names
    // with ASCII case ignored.
    std::string name;
    // Only checked for existence by addFile; the file is read when writePack runs, so it must
    // still exist then.
    std::string hostPath;
};

// The state behind one handle: entries mirror the pack's index as last read or written, pending
// holds what addFile queued, and adding, once prepareAdd sets it, lets addFile run.
struct OpenPack
{
    std::string hostPath;
    std::vector<Entry> entries; // what the pack file holds now
    // No two pending files share a name (ignoring case): addFile overwrites a queued file of the
    // same name instead of appending.
    std::vector<Pending> pending;
    // writePack leaves this set, so a handle accepts further addFile calls after a write without
    // another prepareAdd.
    bool adding = false;
};

// One entry of the pack being written: either carried over from the old pack or a new file.
struct Planned
{
    // For a carried entry, its old index record; for a new file, only the name until
    // prepareNewEntry fills method, sizes and CRC; offset is set as the bytes are written.
    Entry entry;
    // Points into pack.pending, so the pending list must stay unchanged while a plan exists;
    // writePack clears it only after the commit.
    const Pending* source = nullptr; // null: copy the stored bytes of `entry` from the old pack
    std::string bytes;               // new file: the bytes to store
    // Carried entries start true; a new entry turns true only once its file was read, and any
    // false one stops writePack.
    bool ok = false;
};

// One per GrallicCreateFileStorage call. Handles count up from 1 and are not reused, so openPack
// can return 0 for failure.
struct Storage : FileStorageInterface
{
    GrallicStorageSettings settings{};
    std::map<GrallicPackHandle, std::unique_ptr<OpenPack>> packs;
    GrallicPackHandle nextHandle = 1;
};

// The slot table is only placed in Storage objects, so the downcast holds for interfaces made by
// GrallicCreateFileStorage.
Storage* self(FileStorageInterface* object)
{
    return static_cast<Storage*>(object);
}

// Null for a handle that was never issued or has been closed; every slot that takes a handle
// checks this first.
OpenPack* findPack(FileStorageInterface* object, GrallicPackHandle handle)
{
    auto& packs = self(object)->packs;
    const auto it = packs.find(handle);
    return it == packs.end() ? nullptr : it->second.get();
}

// The error_code overload turns a missing or unreadable path into false instead of an exception
// thrown out of a slot.
bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool isFolder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Host paths from resolveGamePath use the host's separator: '/' here, '\' on Windows.
std::string parentOf(const std::string& path)
{
    // Examples: "/g/data/a.pak" gives "/g/data", "/a.pak" gives "/" (a slash at 0 keeps the root),
    // and "a.pak" gives ".".
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The entry name of an added file: its last path component.
std::string entryNameOf(const std::string& path)
{
    // Example: "mods/x/tex.dds" gives "tex.dds"; a path ending in a separator gives an empty name,
    // which addFile rejects.
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Runs on worker threads and touches only its own item; if the file cannot be read, ok stays false
// and writePack fails.
void prepareNewEntry(Planned& item, int level)
{
    std::string data;
    // A resource of the game: as large as the stand-in's packs take.
    if (!platform::readWholeFile(item.source->hostPath, data, uint64_t(1) << 31))
        return;
    // size and crc describe the original bytes, storedSize below what lands in the pack.
    item.entry.size = data.size();
    item.entry.crc = grallic_pack::crc32Of(data.data(), data.size());
    std::string packed;
    // When deflateEntry declines (level 0, empty file, or no gain), the bytes are stored as they
    // are, so storedSize equals size, as Reader::open demands of stored entries.
    if (grallic_pack::deflateEntry(data, level, packed)) {
        item.entry.method = grallic_pack::Method::Deflated;
        item.bytes = std::move(packed);
    } else {
        item.entry.method = grallic_pack::Method::Stored;
        item.bytes = std::move(data);
    }
    item.entry.storedSize = item.bytes.size();
    item.ok = true;
}

// Reads and compresses new entries [first, last) of `plan` on several threads.
void prepareBatch(std::vector<Planned>& plan, size_t first, size_t last, int level, unsigned workers)
{
    // A shared counter: each thread claims the next index by atomic increment, so each index in
    // [first, last) is taken by exactly one thread. Carried entries are skipped; their bytes are
    // read later on the calling thread.
    std::atomic<size_t> next{first};
    auto work = [&] {
        for (size_t i = next++; i < last; i = next++) {
            if (plan[i].source)
                prepareNewEntry(plan[i], level);
        }
    };
    std::vector<std::thread> threads;
    // workers - 1 extra threads plus the caller; with 0 or 1 none are started and the caller does
    // all the work.
    for (unsigned t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
}

// Writes the new pack under a temporary name; the destructor removes that file unless commit ran,
// so any early return from writePack leaves the existing pack as it was.
class PackFileWriter
{
public:
    // If the temporary file cannot be created, ok() is false and writePack stops before writing.
    explicit PackFileWriter(const std::string& target)
        : m_target(target), m_temp(platform::temporaryNameFor(target))
    {
        m_file = std::fopen(m_temp.c_str(), "wb");
    }
    ~PackFileWriter()
    {
        if (m_file) {
            std::fclose(m_file);
            std::remove(m_temp.c_str());
        }
    }

    bool ok() const { return m_file != nullptr; }
    std::uint64_t position() const { return m_position; }

    bool write(const std::string& bytes)
    {
        // m_position advances only after a complete write, so it is always the offset where the
        // next bytes start.
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
            return false;
        m_position += bytes.size();
        return true;
    }

    // Header last, at the front; then the file reaches the disk before it takes the pack's name.
    bool commit(const std::string& header)
    {
        // Flush, seek back to 0, then overwrite the zero placeholder header. m_file is cleared
        // first, so the destructor neither closes nor removes the stream afterwards, whichever
        // branch runs.
        const bool written = std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0 &&
                             std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
        std::FILE* file = m_file;
        m_file = nullptr;
        if (written)
            return platform::commitTemporaryStream(file, m_temp, m_target);
        std::fclose(file);
        std::remove(m_temp.c_str());
        return false;
    }

private:
    std::string m_target;
    std::string m_temp;
    std::FILE* m_file = nullptr;
    std::uint64_t m_position = 0;
};

// Keeps the progress figure in 32 bits: any count above 0xffffffff is reported as 0xffffffff.
std::uint32_t saturate32(std::uint64_t v)
{
    return v > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(v);
}

bool writePack(const Storage& storage, OpenPack& pack, GrallicProgressCallback progress)
{
    // The new index: the old entries in their order, same-named ones replaced in place, then
    // the rest of the new files in the order they were added.
    std::vector<Planned> plan;
    // Carried entries start ok with empty bytes; their stored bytes are fetched just before they
    // are written.
    for (const Entry& e : pack.entries)
        plan.push_back(Planned{e, nullptr, {}, true});
    // Example: old index a, B, c plus pending b, d gives a, b (new), c, d. A replaced slot is
    // reset to Entry{} so no old offset, size or CRC survives.
    for (const Pending& p : pack.pending) {
        auto it = std::find_if(plan.begin(), plan.end(), [&](const Planned& item) {
            return grallic_pack::sameName(item.entry.name, p.name);
        });
        if (it == plan.end())
            it = plan.insert(plan.end(), Planned{});
        it->entry = Entry{};
        it->entry.name = p.name;
        it->source = &p;
        it->ok = false;
    }

    grallic_pack::Reader old;
    // The old pack is opened only if something is copied from it; a pack that does not exist yet,
    // or one whose every entry is replaced, needs no reader.
    const bool carriesOld = std::any_of(plan.begin(), plan.end(), [](const Planned& i) { return !i.source; });
    if (carriesOld && !old.open(pack.hostPath))
        return false;

    PackFileWriter out(pack.hostPath);
    // Zero bytes reserve the header, so every data offset is at least kHeaderSize, as Reader::open
    // requires; commit overwrites them.
    if (!out.ok() || !out.write(std::string(grallic_pack::kHeaderSize, '\0')))
        return false;

    const std::uint32_t total = static_cast<std::uint32_t>(plan.size());
    if (progress)
        progress(0, total, 0);
    // hardware_concurrency may return 0, hence at least one worker.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t batchBytes = static_cast<std::uint64_t>(storage.settings.bufferKiB) * 1024;

    size_t first = 0;
    while (first < plan.size()) {
        // A batch ends once it holds enough input for every worker and the buffer is full.
        size_t last = first;
        std::uint64_t bytes = 0;
        unsigned count = 0;
        // The batch grows while it is under the byte budget or holds fewer new files than workers;
        // carried entries add to neither. Example: 4 workers, 4096 KiB budget, 10 MiB files: the
        // first file passes the budget, but the batch takes 4 files. A file whose size cannot be
        // read counts toward the file count with 0 bytes.
        while (last < plan.size() && (bytes < batchBytes || count < workers)) {
            if (plan[last].source) {
                std::error_code ec;
                const auto size = std::filesystem::file_size(plan[last].source->hostPath, ec);
                if (!ec)
                    bytes += static_cast<std::uint64_t>(size);
                ++count;
            }
            ++last;
        }
        // No more threads than new files in the batch; a batch of only carried entries gets 0, so
        // the caller does it alone.
        prepareBatch(plan, first, last, storage.settings.level, std::min<unsigned>(workers, count));
        for (size_t i = first; i < last; ++i) {
            Planned& item = plan[i];
            // Carried entries are copied in their stored form, with no inflate or recompression;
            // writing in plan order keeps offsets ascending.
            if (!item.source && !old.readStored(item.entry, item.bytes))
                return false;
            if (!item.ok)
                return false;
            item.entry.offset = out.position();
            if (!out.write(item.bytes))
                return false;
            // Swapping with an empty string frees the buffer, so at most about one batch of bytes
            // is held at a time.
            std::string().swap(item.bytes);
            if (progress)
                progress(static_cast<std::uint32_t>(i + 1), total, saturate32(out.position() / 1024));
        }
        first = last;
    }

    std::vector<Entry> entries;
    for (const Planned& item : plan)
        entries.push_back(item.entry);
    const std::string index = grallic_pack::encodeIndex(entries);
    const std::uint64_t indexOffset = out.position();
    if (!out.write(index))
        return false;
    // Releases the reader's hold on the file that the commit is about to replace.
    old.close();
    if (!out.commit(grallic_pack::encodeHeader(total, indexOffset, index.size(),
                                               grallic_pack::crc32Of(index.data(), index.size()))))
        return false;
    // The in-memory state changes only after a successful commit; on any earlier failure, entries
    // and pending stay as they were, so the same write can be tried again.
    pack.entries = std::move(entries);
    pack.pending.clear();
    return true;
}

// Slots.

void GRALLIC_CALL release(FileStorageInterface* object)
{
    // Also destroys every open pack and its queued files; the interface must not be used
    // afterwards.
    delete self(object);
}

GrallicPackHandle GRALLIC_CALL openPack(FileStorageInterface* object, const char* packName, std::int32_t mode)
{
    // Only mode 0 is accepted.
    if (!packName || !*packName || mode != 0)
        return 0;
    auto pack = std::make_unique<OpenPack>();
    pack->hostPath = platform::resolveGamePath(packName);
    // An existing file must open as a valid pack. Otherwise a new pack is allowed only when its
    // parent folder exists and the path itself is not a folder; its file first appears at
    // writePack.
    if (isRegularFile(pack->hostPath)) {
        grallic_pack::Reader reader;
        if (!reader.open(pack->hostPath))
            return 0;
        pack->entries = reader.entries();
    } else if (!isFolder(parentOf(pack->hostPath)) || isFolder(pack->hostPath)) {
        return 0;
    }
    Storage* storage = self(object);
    const GrallicPackHandle handle = storage->nextHandle++;
    storage->packs.emplace(handle, std::move(pack));
    return handle;
}

void GRALLIC_CALL closePack(FileStorageInterface* object, GrallicPackHandle handle)
{
    // An unknown handle is a no-op; queued files of a closed pack are dropped without being
    // written.
    self(object)->packs.erase(handle);
}

std::int32_t GRALLIC_CALL prepareAdd(FileStorageInterface* object, GrallicPackHandle handle,
                                     std::int32_t mode)
{
    OpenPack* pack = findPack(object, handle);
    if (!pack || mode != 0)
        return 0;
    pack->adding = true;
    return 1;
}

std::int32_t GRALLIC_CALL addFile(FileStorageInterface* object, GrallicPackHandle handle,
                                  const char* filePath)
{
    OpenPack* pack = findPack(object, handle);
    if (!pack || !pack->adding || !filePath)
        return 0;
    const GrallicStorageSettings& settings = self(object)->settings;
    Pending item{entryNameOf(filePath), platform::resolveGamePath(filePath)};
    // maxNameLength counts bytes of the name. The file must exist now but is read only at
    // writePack.
    if (item.name.empty() || item.name.size() > static_cast<size_t>(settings.maxNameLength) ||
        !isRegularFile(item.hostPath))
        return 0;

    // Generic so it serves both Pending and Entry, which both have a name.
    const auto same = [&](const auto& other) { return grallic_pack::sameName(other.name, item.name); };
    const auto queued = std::find_if(pack->pending.begin(), pack->pending.end(), same);
    // Replacing a queued file keeps the count unchanged, so the entry limit is not checked again.
    if (queued != pack->pending.end()) {
        *queued = std::move(item);
        return 1;
    }
    const bool replacesEntry = std::any_of(pack->entries.begin(), pack->entries.end(), same);
    // The entry count if this file is added. Example: 3 entries and 1 pending file give 5 for a
    // new name, but 4 when the name matches an old entry, whose slot it takes over.
    const size_t count = pack->entries.size() + pack->pending.size() + (replacesEntry ? 0 : 1);
    if (count > static_cast<size_t>(settings.maxEntries))
        return 0;
    pack->pending.push_back(std::move(item));
    return 1;
}

std::int32_t GRALLIC_CALL writePackSlot(FileStorageInterface* object, GrallicPackHandle handle,
                                        GrallicProgressCallback progress)
{
    OpenPack* pack = findPack(object, handle);
    if (!pack)
        return 0;
    return writePack(*self(object), *pack, progress) ? 1 : 0;
}

std::int32_t GRALLIC_CALL readEntry(FileStorageInterface* object, GrallicPackHandle handle,
                                    const char* entryName, grallic::ReadSinkFn sink, void* context)
{
    OpenPack* pack = findPack(object, handle);
    // A pack never written has no file yet, so it yields 0.
    if (!pack || !entryName || !sink || !isRegularFile(pack->hostPath))
        return 0;
    // The pack as it is on disk now, not as it was opened: a check reads what the game would.
    grallic_pack::Reader reader;
    if (!reader.open(pack->hostPath))
        return 0;
    const Entry* entry = reader.find(entryName);
    if (!entry)
        return 0;
    // Chunks are at most 64 KiB, so the size fits the 32-bit argument; a zero return from the sink
    // stops the read with failure.
    const bool read = reader.readContent(*entry, [&](const char* data, std::size_t size) {
        return sink(context, data, static_cast<std::uint32_t>(size)) != 0;
    });
    return read ? 1 : 0;
}

static_assert(std::is_same_v<decltype(&release), grallic::ReleaseFn>);
static_assert(std::is_same_v<decltype(&openPack), grallic::OpenPackFn>);
static_assert(std::is_same_v<decltype(&closePack), grallic::ClosePackFn>);
static_assert(std::is_same_v<decltype(&prepareAdd), grallic::PrepareAddFn>);
static_assert(std::is_same_v<decltype(&addFile), grallic::AddFileFn>);
static_assert(std::is_same_v<decltype(&writePackSlot), grallic::WritePackFn>);
static_assert(std::is_same_v<decltype(&readEntry), grallic::ReadEntryFn>);

const GrallicSlot* storageSlots()
{
    // Built once on first use; slots not assigned here stay null.
    static const std::array<GrallicSlot, grallic::kStorageSlotCount> slots = [] {
        std::array<GrallicSlot, grallic::kStorageSlotCount> table{};
        table[grallic::kStorageRelease] = reinterpret_cast<GrallicSlot>(&release);
        table[grallic::kStorageOpenPack] = reinterpret_cast<GrallicSlot>(&openPack);
        table[grallic::kStorageClosePack] = reinterpret_cast<GrallicSlot>(&closePack);
        table[grallic::kStoragePrepareAdd] = reinterpret_cast<GrallicSlot>(&prepareAdd);
        table[grallic::kStorageAddFile] = reinterpret_cast<GrallicSlot>(&addFile);
        table[grallic::kStorageWritePack] = reinterpret_cast<GrallicSlot>(&writePackSlot);
        table[grallic::kStorageReadEntry] = reinterpret_cast<GrallicSlot>(&readEntry);
        return table;
    }();
    return slots.data();
}

} // namespace

GRALLIC_EXPORT FileStorageInterface* GrallicCreateFileStorage(const GrallicStorageSettings* settings)
{
    // Level 0 is allowed and stores every entry, since deflateEntry declines any level up to 0.
    if (!settings || settings->maxEntries <= 0 || settings->bufferKiB <= 0 || settings->maxNameLength <= 0 ||
        settings->level < 0 || settings->level > 9)
        return nullptr;
    auto* storage = new Storage;
    storage->slots = storageSlots();
    storage->settings = *settings;
    return storage;
}
