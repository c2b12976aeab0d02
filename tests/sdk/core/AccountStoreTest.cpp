// The saved-account file: real SQLite files in the test's own documents folder.
#include "sdk/core/AccountStore.h"
#include "sdk/core/SdkContext.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace sdk;

namespace {

// Each case gets its own database file (the file name follows the channel) and a clock it moves.
class AccountStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The channel is set after the profile and before openStore, so the store opens the file
        // named for this case. Each test's case name becomes the channel, so no case sees rows
        // left by another.
        sdkContext().selectProfile("nimbra");
        sdkContext().channel = QString::fromUtf8(info->name());
        // The clock goes in before anything is saved, so each save's time is m_now as the test has
        // moved it.
        AccountStore::setClock([this] { return m_now; });
        AccountStore::openStore();
    }
    // The clock lambda captures this fixture, so it is cleared before the fixture is destroyed.
    void TearDown() override { AccountStore::setClock(nullptr); }

    // What the file holds, read with a connection of our own.
    QList<QStringList> rawRows()
    {
        QList<QStringList> rows;
        {
            // A separately named connection reads the file beside the store's own. The inner block
            // ends db and query before removeDatabase, which Qt expects of a connection it
            // removes.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
            db.setDatabaseName(AccountStore::filePath());
            EXPECT_TRUE(db.open());
            // Column order gives the indices used below: [1] is the stored pass, [3] subAccountId.
            QSqlQuery query(
                "select account, pass, timer, subAccountId, isTokenLogin from UserInfo order by account", db);
            while (query.next())
                rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                             query.value(3).toString(), query.value(4).toString()});
        }
        QSqlDatabase::removeDatabase("raw");
        return rows;
    }

    // A fixed start time that tests step forward to order saves. It is stored as its decimal text
    // in the timer column.
    qint64 m_now = 1700000000;
};

} // namespace

TEST_F(AccountStoreTest, FileLivesUnderDocumentsInTheProfileFolder)
{
    // Channel "nimbra" with profile "nimbra" gives the folder "PCsdk_nimbra_nimbra Files", the
    // channel first and the profile second.
    sdkContext().channel = "nimbra";
    EXPECT_EQ(AccountStore::filePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                            "/PCsdk_nimbra_nimbra Files/UserInfo.db");
}

TEST_F(AccountStoreTest, ScramblingIsTheFileFormatAndItsOwnInverse)
{
    // Stored forms computed outside the SDK with the default keys "thunderstorm" and "lighthouse".
    EXPECT_EQ(AccountStore::scramble("abc123"), QString::fromLatin1("ycq7\">"));
    EXPECT_EQ(AccountStore::scramble("hunter2-Secret!"), QString::fromLatin1("pt|ru\x7f/+To}vvt "));
    // The round trip must hold for the empty string, non-Latin text and input longer than twelve
    // characters.
    for (const char* password :
         {"abc123", "hunter2-Secret!", "pässwörd ✓", "", "a much longer password than twelve"})
        EXPECT_EQ(AccountStore::unscramble(AccountStore::scramble(QString::fromUtf8(password))),
                  QString::fromUtf8(password));
}

TEST_F(AccountStoreTest, SavingAgainKeepsOneRowWithTheNewPasswordAndTime)
{
    // Saving the same account twice replaces the row rather than adding one. The time is then
    // 1700000005 and subAccountId keeps its default "false".
    AccountStore::savePasswordAccount("alice", "first");
    m_now += 5;
    AccountStore::savePasswordAccount("alice", "second");
    const QList<SavedAccount> accounts = AccountStore::recentAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].account, "alice");
    EXPECT_EQ(accounts[0].pass, "second");
    EXPECT_EQ(accounts[0].timer, QString::number(m_now));
    EXPECT_EQ(accounts[0].subAccountId, "false");
    EXPECT_FALSE(accounts[0].isTokenLogin);

    const QList<QStringList> rows = rawRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1], AccountStore::scramble("second")); // never the clear password
    EXPECT_NE(rows[0][1], "second");
}

TEST_F(AccountStoreTest, ElevenAccountsGiveTheTenMostRecentNewestFirst)
{
    // Saves user0..user10 at times 1700000000..1700000010; m_now ends at 1700000011 for the next
    // save.
    for (int i = 0; i < 11; ++i) {
        AccountStore::savePasswordAccount(QString("user%1").arg(i), QString("pw%1").arg(i));
        ++m_now;
    }
    // Using an old account moves it to the top.
    AccountStore::savePasswordAccount("user0", "pw0-new");
    const QList<SavedAccount> accounts = AccountStore::recentAccounts();
    // Newest first: user0 (1700000011), then user10 down to user2, so index i holds user(11 - i).
    // user1 (1700000001) is the oldest and falls outside the ten read.
    ASSERT_EQ(accounts.size(), 10);
    EXPECT_EQ(accounts[0].account, "user0");
    EXPECT_EQ(accounts[0].pass, "pw0-new");
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(accounts[i].account, QString("user%1").arg(11 - i)) << i;
    EXPECT_EQ(rawRows().size(), 11); // nothing is pruned, only the reading is limited
}

TEST_F(AccountStoreTest, QuoteInAccountNameIsFoundUpdatedAndDeleted)
{
    // Quotes and SQL text in the name must be matched as a literal value on lookup, update and
    // delete.
    const QString name = "o'neil\"; drop table UserInfo; --";
    EXPECT_FALSE(AccountStore::accountExists(name));
    AccountStore::savePasswordAccount(name, "pw1");
    EXPECT_TRUE(AccountStore::accountExists(name));
    // A token save on an existing account replaces its password instead of adding a row.
    AccountStore::saveTokenAccount(name, "pw2");
    ASSERT_EQ(AccountStore::recentAccounts().size(), 1);
    EXPECT_EQ(AccountStore::recentAccounts()[0].pass, "pw2");
    AccountStore::savePasswordAccount("bob", "x");
    AccountStore::deleteAccount(name);
    EXPECT_FALSE(AccountStore::accountExists(name));
    ASSERT_EQ(AccountStore::recentAccounts().size(), 1);
    EXPECT_EQ(AccountStore::recentAccounts()[0].account, "bob");
    AccountStore::deleteAccount("nobody"); // absent: nothing happens
    EXPECT_EQ(AccountStore::recentAccounts().size(), 1);
}

TEST_F(AccountStoreTest, EveryByteValueSurvivesIncludingZeroAfterScrambling)
{
    // 't' ^ 'l' == 0x18: a password starting with that byte is stored starting with a zero byte.
    const QString zeroFirst = QString(QChar(0x18)) + "abc";
    // The length stays 4, so the leading zero does not cut the string short.
    ASSERT_EQ(AccountStore::scramble(zeroFirst).size(), 4);
    ASSERT_EQ(AccountStore::scramble(zeroFirst).at(0).unicode(), 0);
    const QString nonAscii = QString::fromUtf8("密码päss");
    AccountStore::savePasswordAccount("zero", zeroFirst);
    ++m_now;
    // "wide" is saved one second later, so it comes first and "zero" second.
    AccountStore::savePasswordAccount("wide", nonAscii);
    const QList<SavedAccount> accounts = AccountStore::recentAccounts();
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[1].account, "zero");
    EXPECT_EQ(accounts[1].pass, zeroFirst);
    EXPECT_EQ(accounts[0].pass, nonAscii);
}

TEST_F(AccountStoreTest, TokenFlagFollowsTheLastSave)
{
    AccountStore::saveTokenAccount("13800000000", "service-issued");
    ASSERT_EQ(AccountStore::recentAccounts().size(), 1);
    EXPECT_TRUE(AccountStore::recentAccounts()[0].isTokenLogin);
    ++m_now;
    AccountStore::savePasswordAccount("13800000000", "typed");
    EXPECT_FALSE(AccountStore::recentAccounts()[0].isTokenLogin);
    EXPECT_EQ(AccountStore::recentAccounts()[0].pass, "typed");
    ++m_now;
    // updateAccount sets the token flag from its last argument and leaves subAccountId untouched.
    AccountStore::updateAccount("13800000000", "again", true);
    EXPECT_TRUE(AccountStore::recentAccounts()[0].isTokenLogin);
    EXPECT_EQ(rawRows()[0][3], "false"); // subAccountId is kept
}

TEST_F(AccountStoreTest, StoreThatCannotBeOpenedReadsEmpty)
{
    // The folder name is taken by a plain file: the database cannot be created.
    sdkContext().channel = "blocked";
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/PCsdk_blocked_nimbra Files";
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // openStore cannot create the database under a path that is a file. Later saves store nothing,
    // and reads come back empty.
    AccountStore::openStore();
    AccountStore::savePasswordAccount("alice", "pw");
    EXPECT_TRUE(AccountStore::recentAccounts().isEmpty());
    EXPECT_FALSE(AccountStore::accountExists("alice"));
}
