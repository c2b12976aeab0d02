// The Win32 side of the platform layer, run under Wine: the same contracts the POSIX side keeps,
// plus the Windows records the launcher's and the helper's starts are specified with.
#include "platform/FileSystem.h"
#include "platform/InstanceGuard.h"
#include "platform/MessageHook.h"
#include "platform/ModuleLoader.h"
#include "platform/Process.h"
#include "platform/ProcessWindow.h"
#include "platform/UserRegistry.h"
#include "tests/windows/WinTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

// Splits at most parts - 1 times, so the last field keeps the rest, separators included:
// split("a|b|c|d|e", '|', 4) gives a, b, c and d|e; with fewer separators, fewer fields come back.
std::vector<std::string> split(const std::string& line, char separator, size_t parts)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    while (fields.size() + 1 < parts) {
        const size_t end = line.find(separator, begin);
        if (end == std::string::npos)
            break;
        fields.push_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
    fields.push_back(line.substr(begin));
    return fields;
}

TEST(WinInstanceGuardTest, SecondHolderOfTheNameIsToldItIsTaken)
{
    // The process ID in the name keeps concurrently running test processes from sharing one guard.
    const std::string name =
        "SELKA Online Client Application test " + std::to_string(::GetCurrentProcessId());
    platform::InstanceGuard first;
    platform::InstanceGuard second;
    ASSERT_EQ(first.acquire(name), platform::InstanceGuard::Result::Acquired);
    // Two guards in one process still compete: the second is refused and holds nothing.
    EXPECT_EQ(second.acquire(name), platform::InstanceGuard::Result::HeldByOther);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_FALSE(first.held());
    // Once the first lets go, the same name can be taken.
    EXPECT_EQ(second.acquire(name), platform::InstanceGuard::Result::Acquired);
}

TEST(WinInstanceGuardTest, AWaitingHolderGetsTheNameOnceItIsLetGo)
{
    const std::string name =
        "SELKA Online Client Application wait " + std::to_string(::GetCurrentProcessId());
    platform::InstanceGuard first;
    platform::InstanceGuard second;
    ASSERT_EQ(first.acquire(name), platform::InstanceGuard::Result::Acquired);
    // With only 100 ms to wait the name is still held, so the call gives up.
    EXPECT_EQ(second.acquireWithin(name, std::chrono::milliseconds(100)),
              platform::InstanceGuard::Result::HeldByOther);
    // Released 300 ms later from another thread while the second guard waits, well within its 20 s
    // limit.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.release();
    });
    EXPECT_EQ(second.acquireWithin(name, std::chrono::seconds(20)),
              platform::InstanceGuard::Result::Acquired);
    // Joined before checking held(), so first.release() has returned.
    letGo.join();
    EXPECT_TRUE(second.held());
}

class WinUserRegistryTest : public ::testing::Test
{
protected:
    // Removes the per-process test key after each test, so every test starts from a missing key.
    ~WinUserRegistryTest() override { ::RegDeleteKeyA(HKEY_CURRENT_USER, m_key.c_str()); }
    // Size and type exactly as stored.
    std::pair<DWORD, DWORD> stored(const std::string& value) const
    {
        HKEY key = nullptr;
        DWORD type = 0, size = 0;
        // With no data buffer, RegQueryValueExA only reports type and byte size; a missing key or
        // value leaves both at 0.
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, m_key.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            ::RegQueryValueExA(key, value.c_str(), nullptr, &type, nullptr, &size);
            ::RegCloseKey(key);
        }
        return {type, size};
    }

    const std::string m_key = "Software\\Selka_Brevin_Test_" + std::to_string(::GetCurrentProcessId());
};

TEST_F(WinUserRegistryTest, StoresTheTextWithItsTerminatorAndReadsItBack)
{
    const std::string path = "C:\\Games\\Selka\\Tolvane.exe";
    ASSERT_TRUE(platform::writeUserString(m_key, "app_path", path));
    // REG_SZ with the terminating zero counted: the 26-character path is stored as 27 bytes.
    EXPECT_EQ(stored("app_path"), (std::pair<DWORD, DWORD>{REG_SZ, static_cast<DWORD>(path.size() + 1)}));
    EXPECT_EQ(platform::readUserString(m_key, "app_path"), path);

    // Every start overwrites the value.
    ASSERT_TRUE(platform::writeUserString(m_key, "app_path", "D:\\Tolvane.exe"));
    // A shorter text replaces the longer one and reads back alone.
    EXPECT_EQ(platform::readUserString(m_key, "app_path"), std::string("D:\\Tolvane.exe"));
}

TEST_F(WinUserRegistryTest, MissingOrNonTextValuesReadAsNothing)
{
    // Before any write the key itself is missing.
    EXPECT_EQ(platform::readUserString(m_key, "app_path"), std::nullopt);
    ASSERT_TRUE(platform::writeUserString(m_key, "app_path", "x"));
    // An existing key without the named value also reads as nothing.
    EXPECT_EQ(platform::readUserString(m_key, "other"), std::nullopt);

    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyA(HKEY_CURRENT_USER, m_key.c_str(), &key), ERROR_SUCCESS);
    const DWORD number = 7;
    ::RegSetValueExA(key, "number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    ::RegCloseKey(key);
    // A REG_DWORD value is not text, so it reads as nothing too.
    EXPECT_EQ(platform::readUserString(m_key, "number"), std::nullopt);
}

// What a started program sees of its start: the three start-up records in use.
TEST(WinProcessTest, StartsWithTheRecordOfEachStyle)
{
    // One start per style with the start-up flags and show state the probe must record; 0 means
    // the field is expected unset.
    struct Case
    {
        const char* name;
        platform::StartStyle style;
        std::string arguments;
        DWORD flags;
        WORD show;
    };
    const std::vector<Case> cases = {
        {"hand-off to the helper", platform::StartStyle::Plain, "", 0, 0},
        {"helper restarting the launcher", platform::StartStyle::Relaunch, "", 0, SW_SHOWNORMAL},
        {"game client", platform::StartStyle::Client, " abcdefghijk",
         STARTF_USESIZE | STARTF_USEPOSITION | STARTF_USESTDHANDLES, SW_SHOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinTempFolder game;
        // A fresh folder per case with a copy of the probe tagged "probe", the tag field 0 must
        // show.
        game.write("Probe.exe", taggedProbe("probe"));

        ASSERT_TRUE(platform::startProgram("Probe.exe", c.arguments, c.style));

        const auto runs = waitForProbeRuns(1);
        ASSERT_EQ(runs.size(), 1u);
        // Four fields at most, so a command line holding '|' stays whole in the last one.
        const auto fields = split(runs[0], '|', 4);
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], "probe");
        // The probe writes flags and show state as decimal numbers, so the expected values are
        // turned into text the same way.
        EXPECT_EQ(fields[1], std::to_string(c.flags));
        EXPECT_EQ(fields[2], std::to_string(c.show));
        // The argument text is the program's whole command line.
        if (!c.arguments.empty()) {
            EXPECT_EQ(fields[3], c.arguments);
        }
    }
}

TEST(WinProcessTest, MissingProgramIsReportedAndOwnPathIsAbsolute)
{
    WinTempFolder game;
    // With the folder empty there is no client to start, and startProgram reports that.
    EXPECT_FALSE(platform::startProgram("SELKAClient.exe", " abcdefghijk", platform::StartStyle::Client));

    const std::string self = platform::executablePath();
    // An absolute path starts with a drive letter followed by a colon and a backslash.
    EXPECT_EQ(self.substr(1, 2), ":\\");
    // The last 22 characters are exactly the test program's file name.
    EXPECT_EQ(self.substr(self.size() - 22), "platform_win_tests.exe");
}

TEST(WinProcessTest, ClearsTheReadOnlyAttribute)
{
    WinTempFolder game;
    game.write("data.pak", "x");
    const std::string file = game.file("data.pak");
    // Hidden is set alongside read-only to check that only read-only is taken away.
    ASSERT_TRUE(::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    EXPECT_TRUE(platform::clearReadOnly(file));
    const DWORD attributes = ::GetFileAttributesA(file.c_str());
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    // Clearing an already writable file still succeeds; a missing file fails.
    EXPECT_TRUE(platform::clearReadOnly(file));
    EXPECT_FALSE(platform::clearReadOnly(game.file("missing.pak")));
}

TEST(WinFileSystemTest, WritesAndCopiesByReplacingTheWholeFile)
{
    WinTempFolder game;
    // The old text is longer than the new, so a leftover tail would show in the read.
    game.write("launcher.sav", "old content that is longer than the new one");
    ASSERT_TRUE(platform::writeFileAtomically(game.file("launcher.sav"), "new"));
    EXPECT_EQ(game.read("launcher.sav"), "new");

    // Byte i is i * 7 modulo 256; 7 being odd, every 256 bytes run through all byte values, zero
    // included.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    game.write("Tolvane.new", big);
    game.write("Tolvane.exe", "old");
    ASSERT_TRUE(platform::copyFileAtomically(game.file("Tolvane.new"), game.file("Tolvane.exe")));
    EXPECT_EQ(game.read("Tolvane.exe"), big);
    // Only the three named files remain, so the copy left no temporary file behind.
    EXPECT_EQ(game.entries(), (std::vector<std::string>{"Tolvane.exe", "Tolvane.new", "launcher.sav"}));
}

TEST(WinFileSystemTest, FailedCopyLeavesTheTargetAndNoTemporaryFile)
{
    WinTempFolder game;
    game.write("Tolvane.exe", "old");
    // A missing source fails and the target keeps its text.
    EXPECT_FALSE(platform::copyFileAtomically(game.file("missing.new"), game.file("Tolvane.exe")));

    // A target held open without sharing cannot be replaced.
    game.write("Tolvane.new", "new");
    // Share mode 0 denies any other open of the target while this handle lives.
    HANDLE held = ::CreateFileA(game.file("Tolvane.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::copyFileAtomically(game.file("Tolvane.new"), game.file("Tolvane.exe")));
    ::CloseHandle(held);
    EXPECT_EQ(game.read("Tolvane.exe"), "old");
    // Neither failure replaced the target or left a temporary file.
    EXPECT_EQ(game.entries(), (std::vector<std::string>{"Tolvane.exe", "Tolvane.new"}));
}

TEST(WinFileSystemTest, NamesTheDiskAndTheFileAndFlushesFiles)
{
    WinTempFolder game;
    game.write("a.pak", "a");
    game.write("b.pak", "b");

    platform::DiskSpace folder, file;
    // A folder and a file within it must name the same volume.
    ASSERT_TRUE(platform::diskSpace(game.path(), folder));
    ASSERT_TRUE(platform::diskSpace(game.file("a.pak"), file));
    EXPECT_FALSE(folder.volume.empty());
    EXPECT_EQ(folder.volume, file.volume);
    EXPECT_GT(folder.freeBytes, 0u);

    // The same file keeps its identity when renamed; another file or a copy has its own.
    const std::string identity = platform::fileIdentity(game.file("a.pak"));
    ASSERT_FALSE(identity.empty());
    EXPECT_EQ(platform::fileIdentity(game.file("a.pak")), identity);
    ASSERT_TRUE(::MoveFileA(game.file("a.pak").c_str(), game.file("c.pak").c_str()));
    EXPECT_EQ(platform::fileIdentity(game.file("c.pak")), identity);
    EXPECT_NE(platform::fileIdentity(game.file("b.pak")), identity);
    ASSERT_TRUE(platform::copyFileAtomically(game.file("c.pak"), game.file("d.pak")));
    EXPECT_NE(platform::fileIdentity(game.file("d.pak")), identity);
    // The folder itself has an identity, distinct from its file's, while a missing path gives an
    // empty one.
    EXPECT_FALSE(platform::fileIdentity(game.path()).empty());
    EXPECT_NE(platform::fileIdentity(game.path()), identity);
    EXPECT_TRUE(platform::fileIdentity(game.file("missing.pak")).empty());

    // Windows permissions are not mode bits: the staged file is left as it is.
    EXPECT_TRUE(platform::carryFileMode(game.file("d.pak"), game.file("b.pak"), 0111));
    EXPECT_EQ(game.read("d.pak"), "a");

    EXPECT_TRUE(platform::flushToDisk({game.file("b.pak"), game.file("c.pak")}));
    // One missing file makes the whole flush fail.
    EXPECT_FALSE(platform::flushToDisk({game.file("b.pak"), game.file("missing.pak")}));
}

TEST(WinFileSystemTest, TellsKindSizeAndTimeOfWhatIsThere)
{
    WinTempFolder game;
    game.write("a.pak", std::string(5000, 'a'));
    ASSERT_TRUE(::CreateDirectoryA(game.file("sub").c_str(), nullptr));
    // A folder is neither file nor missing: kind Other with size 0.
    const struct
    {
        const char* name;
        platform::FileStatus::Kind kind;
        uint64_t size;
    } cases[] = {
        {"a.pak", platform::FileStatus::File, 5000},
        {"sub", platform::FileStatus::Other, 0},
        {"missing.pak", platform::FileStatus::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::FileStatus status = platform::fileStatus(game.file(c.name));
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.size, c.size);
    }
    const platform::FileStatus before = platform::fileStatus(game.file("a.pak"));
    // Reading twice without a change yields the same time.
    EXPECT_EQ(platform::fileStatus(game.file("a.pak")).modified, before.modified);
    HANDLE file = ::CreateFileA(game.file("a.pak").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written;
    // modified is in FILETIME's 100-nanosecond units, since the test adds 20000000 to it and
    // writes it back as a FILETIME.
    ULARGE_INTEGER later;
    later.QuadPart = static_cast<uint64_t>(before.modified) + 20000000; // two seconds on
    written.dwLowDateTime = later.LowPart;
    written.dwHighDateTime = later.HighPart;
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &written));
    ::CloseHandle(file);
    // Reading back gives exactly the written time, so modified is not rounded to coarser units.
    EXPECT_EQ(platform::fileStatus(game.file("a.pak")).modified, before.modified + 20000000);
}

TEST(WinModuleLoaderTest, LoadsResolvesAndReportsFailures)
{
    platform::ModuleHandle kernel = platform::loadModule("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    using GetCurrentProcessIdFn = DWORD(WINAPI*)();
    // The resolved export is called and must return this process's ID.
    auto fn = reinterpret_cast<GetCurrentProcessIdFn>(platform::moduleSymbol(kernel, "GetCurrentProcessId"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), ::GetCurrentProcessId());
    EXPECT_EQ(platform::moduleSymbol(kernel, "NoSuchExport"), nullptr);
    platform::freeModule(kernel);

    // A DLL that cannot be found gives a null handle.
    EXPECT_EQ(platform::loadModule("GrallicGXExecutive.dll"), nullptr);
    // The error text must carry 126, the Win32 code for a module that was not found.
    EXPECT_NE(platform::lastModuleError().find("126"), std::string::npos) << platform::lastModuleError();

    // The folder of the module holding an address: this program's for its own data.
    static const int marker = 0;
    // The folder comes back with a trailing backslash.
    EXPECT_EQ(platform::moduleFolder(&marker), testProgramFolder() + "\\");
    // A null address has no module and yields an empty string.
    EXPECT_EQ(platform::moduleFolder(nullptr), "");
}

// The game's window as the game box knows it: the first top-level window of this process, hidden
// or not; none before one exists and after it is gone.
TEST(WinProcessWindowTest, FindsTheProcesssOwnTopLevelWindow)
{
    // Before this test creates a window the process has none, read as 0.
    EXPECT_EQ(platform::firstWindowOfProcess(), 0u);
    HWND window = ::CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                    nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // The window handle comes back as a uintptr_t of the same value.
    EXPECT_EQ(platform::firstWindowOfProcess(), reinterpret_cast<uintptr_t>(window));
    // A child window is no top-level window.
    HWND child = ::CreateWindowExA(0, "STATIC", "child", WS_CHILD, 0, 0, 10, 10, window, nullptr,
                                   ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(platform::firstWindowOfProcess(), reinterpret_cast<uintptr_t>(window));
    ::DestroyWindow(window);
    // Destroying the parent also destroys its child, so no top-level window is left and the result
    // is 0 again.
    EXPECT_EQ(platform::firstWindowOfProcess(), 0u);
}

} // namespace

namespace {
// Counts calls of the hook across the test; reset at its start.
int g_served = 0;
void countServe()
{
    ++g_served;
}
} // namespace

TEST(WinMessageHookTest, ServesWhenTheThreadsLoopTakesAMessageAndStopsWhenRemoved)
{
    g_served = 0;
    // countServe then runs each time this thread's loop takes a message off its queue.
    ASSERT_TRUE(platform::installMessageHook(countServe));
    MSG msg;
    // A look without removal does not count; taking the message off the queue does.
    ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_USER + 7, 0, 0));
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // The message was only peeked at, so the hook has not run yet.
    EXPECT_EQ(g_served, 0);
    ASSERT_GT(::GetMessageW(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    // GetMessageW removed the message, so the hook ran once.
    EXPECT_EQ(g_served, 1);

    platform::removeMessageHook();
    ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_USER + 8, 0, 0));
    ASSERT_GT(::GetMessageW(&msg, nullptr, 0, 0), 0);
    // After removal the count stays at 1 even though another message was taken.
    EXPECT_EQ(g_served, 1);
}
