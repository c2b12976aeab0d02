// The stand-in executive: creates executive objects and, through slot 10, loads the file-storage
// library from its own folder and configures it; slot 7 hands out file-storage interfaces.

#include "outside/engine/StandInEngine.h"
#include "platform/ProgramNames.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Executive : ExecutiveInterface
{
    ~Executive()
    {
        if (storageLibrary)
            ::dlclose(storageLibrary);
    }

    void* storageLibrary = nullptr;
    CreateFileStorageFn createStorage = nullptr;
    GrallicStorageSettings settings{};
};

// Executives live until the library is unloaded; the launcher never releases its one.
std::mutex g_mutex;
std::vector<std::unique_ptr<Executive>> g_executives;

Executive* self(ExecutiveInterface* object)
{
    return static_cast<Executive*>(object);
}

// Folder of this library, with a trailing '/'; modules it loads are looked up beside it.
std::string ownFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    // The loader keeps the name the library was opened by, which may be relative.
    char* absolute = ::realpath(info.dli_fname, nullptr);
    if (!absolute)
        return std::string();
    const std::string path = absolute;
    std::free(absolute);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void GRALLIC_CALL getFileStorage(ExecutiveInterface* object, FileStorageInterface** storage)
{
    if (!storage)
        return;
    Executive* executive = self(object);
    *storage = executive->createStorage ? executive->createStorage(&executive->settings) : nullptr;
}

std::int32_t GRALLIC_CALL setUpFileStorage(ExecutiveInterface* object, const char* library,
                                           std::int32_t maxEntries, std::int32_t bufferKiB,
                                           std::int32_t maxNameLength, std::int32_t level, std::int32_t,
                                           std::int32_t)
{
    if (!library || !*library)
        return 0;
    const GrallicStorageSettings settings{maxEntries, bufferKiB, maxNameLength, level};
    const std::string path = ownFolder() + platform::hostProgramName(library);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 0;
    auto create = reinterpret_cast<CreateFileStorageFn>(::dlsym(handle, kCreateFileStorageSymbol));
    // A trial interface checks the numbers the way every later one will see them.
    FileStorageInterface* probe = create ? create(&settings) : nullptr;
    if (!probe) {
        ::dlclose(handle);
        return 0;
    }
    grallic::callSlot<grallic::ReleaseFn>(probe, grallic::kStorageRelease);

    Executive* executive = self(object);
    if (executive->storageLibrary)
        ::dlclose(executive->storageLibrary);
    executive->storageLibrary = handle;
    executive->createStorage = create;
    executive->settings = settings;
    return 1;
}

static_assert(std::is_same_v<decltype(&getFileStorage), grallic::GetFileStorageFn>);
static_assert(std::is_same_v<decltype(&setUpFileStorage), grallic::SetUpFileStorageFn>);

const GrallicSlot* executiveSlots()
{
    static const std::array<GrallicSlot, grallic::kExecutiveSlotCount> slots = [] {
        std::array<GrallicSlot, grallic::kExecutiveSlotCount> table{};
        table[grallic::kExecutiveGetFileStorage] = reinterpret_cast<GrallicSlot>(&getFileStorage);
        table[grallic::kExecutiveSetUpFileStorage] = reinterpret_cast<GrallicSlot>(&setUpFileStorage);
        return table;
    }();
    return slots.data();
}

} // namespace

GRALLIC_EXPORT std::int32_t DllCreateInstance(ExecutiveInterface** executive)
{
    if (!executive)
        return 1;
    auto object = std::make_unique<Executive>();
    object->slots = executiveSlots();
    *executive = object.get();
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_executives.push_back(std::move(object));
    return 0;
}

static_assert(std::is_same_v<decltype(&DllCreateInstance), grallic::CreateInstanceFn>);
