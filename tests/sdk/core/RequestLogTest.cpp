// mylog.ini: the last body sent to each URL, written beside the game's thread. An entry goes in on
// its own soon after it was queued; whatever the writes gather up, the file ends with the newest
// body per URL; entries still queued when the process ends are written before it is gone.
#include "sdk/core/RequestLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

QString loggedBody(const QString& file, const QString& url)
{
    QSettings log(file, QSettings::IniFormat);
    log.setIniCodec("UTF-8");
    return log.value("/log/" + url).toString();
}

} // namespace

TEST(RequestLogTest, KeepsTheNewestBodyPerUrlHoweverTheWritesGatherUp)
{
    const QStringList urls = {"https://127.0.0.1:8443/data/level", "https://127.0.0.1:8443/oauth2/login",
                              "https://sdk.example/data/level", "https://sdk.example/data/level?x=1&y=2"};
    sdk::RequestLog log;
    std::map<QString, QString> newest;
    // Bursts of different sizes: one entry alone, a few, many at once.
    int sent = 0;
    for (int burst : {1, 3, 40, 1, 200}) {
        for (int i = 0; i < burst; ++i, ++sent) {
            const QString& url = urls[sent % urls.size()];
            const QString body = QStringLiteral("app_id=1001&role_name=勇者&level=%1&sign=ABC").arg(sent);
            log.logRequest(url, body);
            newest[url] = body + "+++++++++++++";
        }
        log.flush();
        for (const auto& [url, body] : newest)
            EXPECT_EQ(loggedBody(log.filePath(), url), body) << url.toStdString() << " after " << sent;
    }
    EXPECT_EQ(log.filePath(), sdk::RequestLog::folder() + "/mylog.ini");
}

TEST(RequestLogTest, AnEntryGoesInWithoutBeingAskedFor)
{
    sdk::RequestLog log;
    for (const char* body : {"first=1", "second=2"}) {
        log.logRequest("https://sdk.example/data/create_role", body);
        QElapsedTimer waited;
        waited.start();
        while (loggedBody(log.filePath(), "https://sdk.example/data/create_role") !=
                   QString(body) + "+++++++++++++" &&
               waited.elapsed() < 5000)
            QThread::msleep(1);
        EXPECT_LT(waited.elapsed(), 5000) << body;
    }
}

TEST(RequestLogTest, EntriesStillQueuedWhenTheProcessEndsAreWritten)
{
    // The child is this program started again: its own test folders are replaced by this one's,
    // and it ends like a host that never deletes its application object.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // (The child runs this test from its start too: it keeps the value it inherited.)
    if (!qEnvironmentVariableIsSet("SDK_TEST_LOG_HOME"))
        qputenv("SDK_TEST_LOG_HOME", qgetenv("HOME"));
    const QString home = qEnvironmentVariable("SDK_TEST_LOG_HOME");
    EXPECT_EXIT(
        {
            const std::filesystem::path ownRoot =
                std::filesystem::path(qEnvironmentVariable("HOME").toStdString()).parent_path();
            qputenv("HOME", qgetenv("SDK_TEST_LOG_HOME"));
            auto* log = new sdk::RequestLog; // never deleted, like the web API client's
            for (int i = 0; i < 100; ++i)
                log->logRequest("https://sdk.example/data/login", QStringLiteral("n=%1").arg(i));
            std::error_code ignored;
            std::filesystem::remove_all(ownRoot, ignored);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    qunsetenv("SDK_TEST_LOG_HOME");
    EXPECT_EQ(loggedBody(home + "/Documents/PCsdk Files/mylog.ini", "https://sdk.example/data/login"),
              "n=99+++++++++++++");
}
