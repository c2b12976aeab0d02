// The sandbox's SQLite storage: accounts, access tokens, sent codes, captchas, orders and role
// reports. Every statement binds its values; one connection, serialised by a mutex, since the
// HTTP server answers on several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace sandbox {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlRow = std::map<std::string, std::string>; // NULL reads as ""

struct UserRecord
{
    std::int64_t id = 0;
    std::string username;
    std::string phone;
    std::string email;
    std::string realName;
    std::string identityMasked; // the identity card number as kept: middle digits masked
    bool verified = false;
};

struct OrderRecord
{
    std::string orderId;
    std::int64_t userId = 0;
    std::string appOrderId;
    std::string productId;
    std::string productName;
    std::string fieldsJson; // every field of the creation request, as sent
    std::string status;     // "created" or "paid"
    std::string payType;    // way of the last QR code asked for
    std::int64_t qrShownAtMs = 0;
    std::int64_t paidAtMs = 0;
};

class SandboxStore
{
public:
    // Opens (creating when missing) the database file; throws std::runtime_error on failure.
    explicit SandboxStore(const std::string& file);
    ~SandboxStore();
    SandboxStore(const SandboxStore&) = delete;
    SandboxStore& operator=(const SandboxStore&) = delete;

    // Accounts. `secret` is what the SDK sends as password: the upper-case MD5 of the typed
    // password, or a password the service issued. Only a salted PBKDF2 hash of it is kept.
    std::optional<UserRecord> createUser(const std::string& username, const std::string& secret,
                                         const std::string& phone, const std::string& email);
    std::optional<UserRecord> userByName(const std::string& username);
    std::optional<UserRecord> userById(std::int64_t id);
    std::optional<UserRecord> userByPhone(const std::string& phone);
    std::optional<UserRecord> userByEmail(const std::string& email);
    bool checkPassword(std::int64_t userId, const std::string& secret);
    void setPassword(std::int64_t userId, const std::string& secret);
    // A service-made password (phone login); it works beside the account's own password.
    void setIssuedPassword(std::int64_t userId, const std::string& issued);
    void setIdentity(std::int64_t userId, const std::string& realName, const std::string& maskedNumber);

    // Access tokens: only their SHA-256 is stored.
    std::string issueToken(std::int64_t userId, int lifetimeSec);
    std::optional<std::int64_t> userForToken(const std::string& token);

    // Verification codes sent by SMS or e-mail, one-shot, with a lifetime.
    void saveCode(const std::string& target, const std::string& purpose, const std::string& code,
                  int lifetimeSec);
    bool consumeCode(const std::string& target, const std::string& purpose, const std::string& code);
    std::vector<SqlRow> codesFor(const std::string& target);

    // Captchas: an answer is checked once, right or wrong.
    void saveCaptcha(const std::string& uuid, const std::string& answer, int lifetimeSec);
    bool consumeCaptcha(const std::string& uuid, const std::string& answer);
    std::optional<std::string> captchaAnswer(const std::string& uuid);

    std::string createOrder(std::int64_t userId, const std::string& appOrderId, const std::string& productId,
                            const std::string& productName, const std::string& fieldsJson);
    std::optional<OrderRecord> order(const std::string& orderId);
    void markQrShown(const std::string& orderId, const std::string& payType);
    bool markPaid(const std::string& orderId);

    void addRoleReport(const std::string& kind, std::int64_t userId, const std::string& fieldsJson);
    std::vector<SqlRow> roleReports();

    static std::int64_t nowMs();

private:
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params = {});
    void exec(const std::string& sql, const std::vector<SqlValue>& params = {});
    std::vector<SqlRow> queryLocked(const std::string& sql, const std::vector<SqlValue>& params);
    std::optional<UserRecord> oneUser(const std::string& where, const SqlValue& value);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

// Random hex text from OpenSSL's generator.
std::string randomHex(size_t bytes);
// Random decimal digits.
std::string randomDigits(size_t count);

} // namespace sandbox
