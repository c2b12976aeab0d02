// The platform loader finds a library by its bare name in the working folder, then along the
// search path of the module that asks for it (a library with the run path "$ORIGIN" finds what
// ships beside it), also when another library in the process wraps dlopen. This program links
// such a wrapper ahead of the C library.
#include "tests/platform/modulesearch/DlopenWrapper.h"
#include "tests/support/TempGameFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using LoadFn = void* (*)(const char*);
using ErrorFn = const char* (*)();
using AnswerFn = int (*)();

TEST(ModuleSearch, BareNamesAreFoundInTheWorkingFolderThenBesideTheLoadingLibrary)
{
    void* searching = ::dlopen(MODULE_SEARCH_BESIDE_DIR "/libSearchingLibrary.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(searching, nullptr) << ::dlerror();
    const auto load = reinterpret_cast<LoadFn>(::dlsym(searching, "searchingLibraryLoad"));
    const auto lastError = reinterpret_cast<ErrorFn>(::dlsym(searching, "searchingLibraryLastError"));
    ASSERT_NE(load, nullptr);
    ASSERT_NE(lastError, nullptr);

    struct Case
    {
        const char* what;
        const char* windowsName;
        bool copyInWorkingFolder; // a build with another answer, under the same name
        int answer;               // 0: nothing loads
    };
    const std::vector<Case> cases = {
        {"only beside the loading library", "SearchAnswer.dll", false, 42},
        {"the working folder's copy comes first", "SearchAnswer.dll", true, 7},
        {"nowhere", "SearchAbsent.dll", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempGameFolder game;
        if (c.copyInWorkingFolder)
            std::filesystem::copy_file(MODULE_SEARCH_OTHER_DIR "/libSearchAnswerOther.so",
                                       game.file("libSearchAnswer.so"));
        const int wrappedBefore = dlopenWrapperCalls();
        void* module = load(c.windowsName);
        // Every load went through the wrapper, so the system loader saw it as the caller.
        EXPECT_GT(dlopenWrapperCalls(), wrappedBefore);
        if (c.answer == 0) {
            EXPECT_EQ(module, nullptr);
            EXPECT_NE(std::string(lastError()).find("libSearchAbsent.so"), std::string::npos) << lastError();
            continue;
        }
        ASSERT_NE(module, nullptr) << lastError();
        const auto answer = reinterpret_cast<AnswerFn>(::dlsym(module, "libraryAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), c.answer);
        ::dlclose(module);
    }
    ::dlclose(searching);
}

} // namespace
