// The window tests need one QApplication for the whole program, created after the browser
// engine is prepared, and per-process user folders so parallel runs do not share state.
#include "launcher/HtmlViewNotice.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/launcher_window_tests.XXXXXX";
    if (const char* home = mkdtemp(pattern)) {
        const std::string base(home);
        setenv("HOME", base.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    }
    CHtmlViewNotice::prepareEngine();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
