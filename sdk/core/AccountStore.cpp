/*
 * Keeps the accounts that logged in on this machine in a SQLite table named UserInfo, with one row
 * per account name, reached through Qt's default SQL connection. openStore registers that
 * connection and creates the table. Every other operation gets the connection through database(),
 * which runs openStore first if the connection was never registered, and then opens, queries and
 * closes it. save first asks accountExists whether to insert or to update. Passwords pass through
 * scramble on the way in and unscramble on the way out, and the timer column holds the clock's
 * seconds as decimal text.
 */
#include "sdk/core/AccountStore.h"

#include "sdk/core/SdkContext.h"
#include "sdk/core/SdkDeployment.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace sdk {
namespace {

// maskBytes cycles through the keys by index modulo 12 and modulo 10, so a key of any other length
// fails to build here; sizeof counts the terminating zero, hence the minus one.
static_assert(sizeof(SELKA_SDK_STORE_KEY1) - 1 == 12, "first store key is twelve bytes");
static_assert(sizeof(SELKA_SDK_STORE_KEY2) - 1 == 10, "second store key is ten bytes");

// A function-local static, so the clock exists on first use and setClock can replace it in place.
std::function<qint64()>& clock()
{
    static std::function<qint64()> current = [] { return QDateTime::currentSecsSinceEpoch(); };
    return current;
}

QString now()
{
    return QString::number(clock()());
}

// Byte i is XORed with key1[i % 12] and then key2[i % 10], so byte 13 uses key1[1] and key2[3].
// Applying the mask twice restores the input, which is why scramble and unscramble share it.
QByteArray maskBytes(QByteArray bytes)
{
    static const char key1[] = SELKA_SDK_STORE_KEY1;
    static const char key2[] = SELKA_SDK_STORE_KEY2;
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ key1[i % 12]);
        bytes[i] = static_cast<char>(bytes[i] ^ key2[i % 10]);
    }
    return bytes;
}

// The operations share the process's default connection; each one opens and closes it.
QSqlDatabase database()
{
    // Passing false returns the handle unopened; each caller opens it and closes it again.
    if (!QSqlDatabase::contains(QSqlDatabase::defaultConnection))
        AccountStore::openStore();
    return QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
}

} // namespace

QString AccountStore::filePath()
{
    const SdkContext& context = sdkContext();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/PCsdk_" +
                           context.channel + "_" + context.profile.name + " Files";
    QDir().mkpath(folder);
    return folder + "/UserInfo.db";
}

void AccountStore::setClock(std::function<qint64()> newClock)
{
    // An empty function would throw when called, so an empty argument restores the wall clock.
    clock() = newClock ? std::move(newClock) : [] { return QDateTime::currentSecsSinceEpoch(); };
}

QString AccountStore::scramble(const QString& password)
{
    // With explicit sizes: the QByteArray overloads would stop at a zero byte.
    const QByteArray bytes = maskBytes(password.toUtf8());
    // Latin-1 turns each masked byte into one character with the same code, so unscramble's
    // toLatin1 gets the exact bytes back.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString AccountStore::unscramble(const QString& stored)
{
    const QByteArray bytes = maskBytes(stored.toLatin1());
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

void AccountStore::openStore()
{
    const QString path = filePath();
    qDebug() << "source:" << path;
    // Removing an earlier registration lets a later call bind the connection to the current path.
    if (QSqlDatabase::contains(QSqlDatabase::defaultConnection))
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(path);
    db.setUserName(SELKA_SDK_STORE_USER);
    db.setPassword(SELKA_SDK_STORE_PASSWORD);
    // A failed open is only logged; the caller gets no error.
    if (!db.open())
        qDebug() << "err open db";
    else
        qDebug() << "Succeed to connect database.";
    QSqlQuery create(db);
    // account is the primary key, so each name has at most one row.
    create.exec("create table if not exists UserInfo(account varchar(20) primary key,pass varchar(50),"
                "timer varchar(32),subAccountId varchar(20) ,isTokenLogin bool)");
    db.close();
}

QList<SavedAccount> AccountStore::recentAccounts()
{
    QList<SavedAccount> accounts;
    QSqlDatabase db = database();
    db.open();
    {
        QSqlQuery query(db);
        // Only the ten rows with the greatest timer text are returned, newest first.
        if (query.exec("SELECT * FROM UserInfo order by timer desc limit 10")) {
            while (query.next()) {
                SavedAccount account;
                account.account = query.value("account").toString();
                account.pass = unscramble(query.value("pass").toString());
                account.timer = query.value("timer").toString();
                account.subAccountId = query.value("subAccountId").toString();
                account.isTokenLogin = query.value("isTokenLogin").toBool();
                accounts.append(account);
            }
        }
    }
    qDebug() << "allAccount:" << accounts.size();
    db.close();
    return accounts;
}

bool AccountStore::accountExists(const QString& account)
{
    QSqlDatabase db = database();
    db.open();
    bool found = false;
    {
        QSqlQuery query(db);
        query.prepare("select account from UserInfo where account = ?");
        query.addBindValue(account);
        if (!query.exec()) {
            qDebug() << ":isExitAccount:" << query.lastError().text();
            qDebug() << "isExitAccount" << query.lastQuery();
        }
        // A failed exec leaves next() false, so an error reads as not found.
        found = query.next();
    }
    db.close();
    return found;
}

void AccountStore::savePasswordAccount(const QString& account, const QString& password)
{
    save(account, password, false);
}

void AccountStore::saveTokenAccount(const QString& account, const QString& password)
{
    save(account, password, true);
}

void AccountStore::save(const QString& account, const QString& password, bool isTokenLogin)
{
    // For an existing name, only the password, timer and isTokenLogin change; subAccountId keeps
    // its value.
    if (accountExists(account)) {
        qDebug() << "HasAccount";
        updateAccount(account, password, isTokenLogin);
        return;
    }
    qDebug() << "notAccount";
    QSqlDatabase db = database();
    db.open();
    {
        QSqlQuery query(db);
        query.prepare("insert into UserInfo values(?,?,?,?,?)");
        query.addBindValue(account);
        query.addBindValue(scramble(password));
        query.addBindValue(now());
        // New rows get the text "false" in subAccountId, the same as SavedAccount's default.
        query.addBindValue(QStringLiteral("false"));
        query.addBindValue(isTokenLogin);
        if (!query.exec())
            qDebug() << "insert err:" << query.lastError().text();
    }
    db.close();
}

void AccountStore::updateAccount(const QString& account, const QString& password, bool isTokenLogin)
{
    QSqlDatabase db = database();
    db.open();
    {
        QSqlQuery query(db);
        // Named placeholders are bound by name, so the order of the bindValue calls below does not
        // matter.
        query.prepare("UPDATE UserInfo SET pass = :pass ,timer = :timer,isTokenLogin= :isTokenLogin "
                      "WHERE account==:account");
        query.bindValue(":pass", scramble(password));
        query.bindValue(":timer", now());
        query.bindValue(":account", account);
        query.bindValue(":isTokenLogin", isTokenLogin);
        if (!query.exec())
            qDebug() << "update err:" << query.lastError().text();
    }
    db.close();
}

void AccountStore::deleteAccount(const QString& account)
{
    // An absent account returns before the connection is opened.
    if (!accountExists(account))
        return;
    QSqlDatabase db = database();
    db.open();
    {
        QSqlQuery query(db);
        query.prepare("delete from UserInfo where account = ?");
        query.addBindValue(account);
        query.exec();
    }
    db.close();
}

} // namespace sdk
