// The accounts that logged in on this machine, kept in "UserInfo.db" in the player's documents
// folder for automatic login and the account drop-down. The password column holds the password
// under a reversible byte mask; that mask and the table are the file's format and never change.
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace sdk {

struct SavedAccount
{
    QString account;
    QString timer;
    QString pass;
    QString subAccountId = QStringLiteral("false");
    bool isTokenLogin = false;
};

class AccountStore
{
public:
    // Documents folder + "/PCsdk_<channel>_<profile name> Files/UserInfo.db"; creates the folder.
    static QString filePath();

    static void openStore();
    static QList<SavedAccount> recentAccounts();
    static bool accountExists(const QString& account);
    static void savePasswordAccount(const QString& account, const QString& password);
    static void saveTokenAccount(const QString& account, const QString& password);
    static void updateAccount(const QString& account, const QString& password, bool isTokenLogin);
    static void deleteAccount(const QString& account);

    // The byte mask (its own inverse): UTF-8 bytes XOR key1 then key2; one character per byte.
    static QString scramble(const QString& password);
    static QString unscramble(const QString& stored);

    // Seconds since 1970 for the timer column; replaceable so that tests can order saves.
    static void setClock(std::function<qint64()> clock);

private:
    static void save(const QString& account, const QString& password, bool isTokenLogin);
};

} // namespace sdk
