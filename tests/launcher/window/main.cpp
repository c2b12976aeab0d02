// The window tests need one QApplication for the whole program, created after the browser
// engine is prepared, and per-process user folders so parallel runs do not share state. The
// folders are removed once the application (and its browser engine) is gone. The dialogs load
// the notice module from the build tree.
#include "launcher/NoticeModuleLoader.h"
#include "launcher/notice/webengine/HtmlViewNotice.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
class PrivateUserFolders
{
public:
    PrivateUserFolders()
    {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "launcher_window_tests.XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data())) {
            m_base = pattern;
            setenv("HOME", m_base.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_base.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_base + "/config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (m_base + "/cache").c_str(), 1);
            setenv("XDG_DATA_HOME", (m_base + "/data").c_str(), 1);
        }
    }
    ~PrivateUserFolders()
    {
        std::error_code ec;
        if (!m_base.empty())
            std::filesystem::remove_all(m_base, ec);
    }
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    std::string m_base;
};
} // namespace

int main(int argc, char** argv)
{
    const PrivateUserFolders folders;
    int result = 0;
    {
        prepareNoticeEngineBeforeApplication();
        CHtmlViewNotice::prepareEngine();
        QApplication application(argc, argv);
        setNoticeModulePathForTests(QStringLiteral(SELKA_NOTICE_MODULE_FILE));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
