/*
 * Keeps the sandbox's users, login tokens, verification codes, captchas, orders and role reports
 * in one SQLite database, which the constructor opens and gives its schema. Every statement goes
 * through queryLocked, which binds parameters and returns each row as a map from column name to
 * text. query and exec hold the mutex for a single statement, while methods that must read and
 * then write without interference hold it across both. Passwords are stored only as salted PBKDF2
 * hashes and tokens only as SHA-256 hashes. Random values come from OpenSSL's RAND_bytes, and its
 * failure throws runtime_error.
 */
#include "outside/sdkservice/SandboxStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace sandbox {

namespace {

// Runs at every open, and "if not exists" keeps existing data. Each user may hold two password
// hashes, one set by the user and one issued, and checkPassword accepts either. The final insert
// seeds the users sequence only once, so on a fresh database the first user gets id 100001 instead
// of 1.
const char* const kSchema = R"(
create table if not exists users(
    id integer primary key autoincrement,
    username text not null unique,
    pass_salt text, pass_hash text,
    issued_salt text, issued_hash text,
    phone text, email text,
    real_name text, identity_masked text,
    created_ms integer not null);
create table if not exists tokens(token_hash text primary key, user_id integer not null, expires_ms integer not null);
create table if not exists codes(id integer primary key autoincrement, target text not null, purpose text not null,
    code text not null, expires_ms integer not null, used integer not null default 0, sent_ms integer not null);
create table if not exists captchas(uuid text primary key, answer text not null, expires_ms integer not null);
create table if not exists orders(order_id text primary key, user_id integer not null, app_order_id text,
    product_id text, product_name text, fields_json text, status text not null, pay_type text,
    qr_shown_ms integer not null default 0, paid_ms integer not null default 0, created_ms integer not null);
create table if not exists role_reports(id integer primary key autoincrement, kind text not null,
    user_id integer, fields_json text, received_ms integer not null);
insert into sqlite_sequence(name, seq) select 'users', 100000
    where not exists (select 1 from sqlite_sequence where name = 'users');
)";

// Cheap enough for tests, still a real key-stretching hash.
constexpr int kPbkdf2Rounds = 20000;

std::string toHex(const unsigned char* data, size_t size)
{
    // Two lowercase hex digits per byte, high nibble first: the byte 0x3f becomes "3f".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string pbkdf2(const std::string& secret, const std::string& salt)
{
    // Produces 32 bytes of PBKDF2-HMAC-SHA256, returned as 64 hex characters. The same secret and
    // salt always give the same string, which checkPassword relies on.
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      kPbkdf2Rounds, EVP_sha256(), sizeof out, out);
    return toHex(out, sizeof out);
}

std::string sha256Hex(const std::string& text)
{
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
    return toHex(out, sizeof out);
}

bool constantTimeEqual(const std::string& a, const std::string& b)
{
    // Unequal lengths return at once. For equal lengths the loop visits every byte, so the time
    // taken does not depend on where the strings first differ.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::int64_t toInt64(const std::string& text)
{
    // Empty text means a NULL column and reads as 0; any other non-numeric text makes stoll throw.
    return text.empty() ? 0 : std::stoll(text);
}

} // namespace

std::string randomHex(size_t bytes)
{
    // Each random byte becomes two hex characters: randomHex(16) gives a 32-character salt, and
    // randomHex(20) a 40-character token.
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string randomDigits(size_t count)
{
    std::string out;
    // Bytes 0–249 give each digit exactly 25 chances, and 250–255 are drawn again, so the loop may
    // need more draws than digits.
    while (out.size() < count) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            throw std::runtime_error("no random bytes");
        if (byte < 250) // keeps the digits uniform
            out += static_cast<char>('0' + byte % 10);
    }
    return out;
}

std::int64_t SandboxStore::nowMs()
{
    using namespace std::chrono;
    // Wall-clock time, so every expiry comparison follows the system clock, including its
    // adjustments.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SandboxStore::SandboxStore(const std::string& file)
{
    // sqlite3_open may return a handle even when it fails; closing it here means the constructor
    // leaves nothing open when it throws.
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open database " + file + ": " + why);
    }
    // Waits up to 5 seconds for a lock held by another connection before a statement reports busy.
    sqlite3_busy_timeout(m_db, 5000);
    char* error = nullptr;
    // sqlite3_exec runs the whole multi-statement schema; the error text it allocates must be
    // freed with sqlite3_free.
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot create tables in " + file + ": " + why);
    }
}

SandboxStore::~SandboxStore()
{
    sqlite3_close(m_db);
}

// The caller must already hold m_mutex. Parameters bind to the ? placeholders in order, starting
// at index 1: int64 and string bind as those types, and anything else binds as NULL.
std::vector<SqlRow> SandboxStore::queryLocked(const std::string& sql, const std::vector<SqlValue>& params)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(m_db) + " in " + sql);
    // Finalizes the statement on every exit path, including the throws below.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> holder(stmt, sqlite3_finalize);
    for (size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        if (std::holds_alternative<std::int64_t>(params[i]))
            sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(params[i]));
        else if (std::holds_alternative<std::string>(params[i])) {
            const std::string& text = std::get<std::string>(params[i]);
            // SQLITE_TRANSIENT makes SQLite copy the text, so the bound string need not outlive
            // the call.
            sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else
            sqlite3_bind_null(stmt, index);
    }
    std::vector<SqlRow> rows;
    while (true) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(m_db) + " in " + sql);
        SqlRow row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // Every column comes back as text keyed by its name. NULL reads as an empty string, so
            // NULL and '' cannot be told apart.
            row[sqlite3_column_name(stmt, c)] =
                text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))) : std::string();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<SqlRow> SandboxStore::query(const std::string& sql, const std::vector<SqlValue>& params)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return queryLocked(sql, params);
}

void SandboxStore::exec(const std::string& sql, const std::vector<SqlValue>& params)
{
    // Runs under query's lock and discards any rows.
    query(sql, params);
}

// where is pasted into the SQL text while the value is bound, and the callers in this file pass
// fixed column names. Phone and email are not unique, so the lowest id wins.
std::optional<UserRecord> SandboxStore::oneUser(const std::string& where, const SqlValue& value)
{
    const auto rows =
        query("select id, username, phone, email, real_name, identity_masked from users where " + where +
                  " = ? order by id limit 1",
              {value});
    if (rows.empty())
        return std::nullopt;
    const SqlRow& row = rows.front();
    UserRecord user;
    user.id = toInt64(row.at("id"));
    user.username = row.at("username");
    user.phone = row.at("phone");
    user.email = row.at("email");
    user.realName = row.at("real_name");
    // A user counts as verified once a masked identity number is stored.
    user.verified = !row.at("identity_masked").empty();
    return user;
}

std::optional<UserRecord> SandboxStore::createUser(const std::string& username, const std::string& secret,
                                                   const std::string& phone, const std::string& email)
{
    // The salt is drawn before taking the lock. The existence check and the insert then share one
    // lock, so two calls with the same name cannot both insert.
    const std::string salt = randomHex(16);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!queryLocked("select 1 from users where username = ?", {username}).empty())
            return std::nullopt;
        // An empty secret stores NULL salt and hash, so the user's own password can never match;
        // an empty phone or email is stored as NULL.
        queryLocked("insert into users(username, pass_salt, pass_hash, phone, email, created_ms) "
                    "values(?, ?, ?, ?, ?, ?)",
                    {username, secret.empty() ? SqlValue(nullptr) : SqlValue(salt),
                     secret.empty() ? SqlValue(nullptr) : SqlValue(pbkdf2(secret, salt)),
                     phone.empty() ? SqlValue(nullptr) : SqlValue(phone),
                     email.empty() ? SqlValue(nullptr) : SqlValue(email), nowMs()});
    }
    // Read back after the lock is released, since userByName takes the lock again.
    return userByName(username);
}

std::optional<UserRecord> SandboxStore::userByName(const std::string& username)
{
    return oneUser("username", username);
}

std::optional<UserRecord> SandboxStore::userById(std::int64_t id)
{
    return oneUser("id", id);
}

std::optional<UserRecord> SandboxStore::userByPhone(const std::string& phone)
{
    return oneUser("phone", phone);
}

std::optional<UserRecord> SandboxStore::userByEmail(const std::string& email)
{
    return oneUser("email", email);
}

bool SandboxStore::checkPassword(std::int64_t userId, const std::string& secret)
{
    const auto rows =
        query("select pass_salt, pass_hash, issued_salt, issued_hash from users where id = ?", {userId});
    // An unknown user or an empty secret never matches.
    if (rows.empty() || secret.empty())
        return false;
    const SqlRow& row = rows.front();
    bool ok = false;
    // Both hashes are tried and either one is enough; an empty column is skipped.
    if (!row.at("pass_hash").empty())
        ok |= constantTimeEqual(pbkdf2(secret, row.at("pass_salt")), row.at("pass_hash"));
    if (!row.at("issued_hash").empty())
        ok |= constantTimeEqual(pbkdf2(secret, row.at("issued_salt")), row.at("issued_hash"));
    return ok;
}

void SandboxStore::setPassword(std::int64_t userId, const std::string& secret)
{
    const std::string salt = randomHex(16);
    // Replaces only the user's own password; an issued one stays valid.
    exec("update users set pass_salt = ?, pass_hash = ? where id = ?", {salt, pbkdf2(secret, salt), userId});
}

void SandboxStore::setIssuedPassword(std::int64_t userId, const std::string& issued)
{
    const std::string salt = randomHex(16);
    exec("update users set issued_salt = ?, issued_hash = ? where id = ?",
         {salt, pbkdf2(issued, salt), userId});
}

void SandboxStore::setIdentity(std::int64_t userId, const std::string& realName,
                               const std::string& maskedNumber)
{
    exec("update users set real_name = ?, identity_masked = ? where id = ?",
         {realName, maskedNumber, userId});
}

std::string SandboxStore::issueToken(std::int64_t userId, int lifetimeSec)
{
    // The caller gets the raw token, and only its SHA-256 is stored, so a lookup hashes the
    // presented token again. The lifetime is in seconds: 3600 sets an expiry 3,600,000 ms ahead.
    const std::string token = randomHex(20);
    exec("insert into tokens(token_hash, user_id, expires_ms) values(?, ?, ?)",
         {sha256Hex(token), userId, nowMs() + std::int64_t(lifetimeSec) * 1000});
    return token;
}

std::optional<std::int64_t> SandboxStore::userForToken(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    // A token whose expiry equals the current millisecond already counts as expired.
    const auto rows = query("select user_id from tokens where token_hash = ? and expires_ms > ?",
                            {sha256Hex(token), nowMs()});
    if (rows.empty())
        return std::nullopt;
    return toInt64(rows.front().at("user_id"));
}

void SandboxStore::saveCode(const std::string& target, const std::string& purpose, const std::string& code,
                            int lifetimeSec)
{
    const std::int64_t now = nowMs();
    // Older codes for the same target and purpose are kept; consumeCode picks among them.
    exec("insert into codes(target, purpose, code, expires_ms, sent_ms) values(?, ?, ?, ?, ?)",
         {target, purpose, code, now + std::int64_t(lifetimeSec) * 1000, now});
}

bool SandboxStore::consumeCode(const std::string& target, const std::string& purpose, const std::string& code)
{
    // The lookup and the marking as used share one lock, so a code works only once even under
    // concurrent requests; among matching codes the newest is taken.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto rows =
        queryLocked("select id from codes where target = ? and purpose = ? and code = ? and used = 0 "
                    "and expires_ms > ? order by id desc limit 1",
                    {target, purpose, code, nowMs()});
    if (rows.empty())
        return false;
    queryLocked("update codes set used = 1 where id = ?", {toInt64(rows.front().at("id"))});
    return true;
}

std::vector<SqlRow> SandboxStore::codesFor(const std::string& target)
{
    return query("select target, purpose, code, used, sent_ms, expires_ms from codes where target = ? "
                 "order by id desc",
                 {target});
}

void SandboxStore::saveCaptcha(const std::string& uuid, const std::string& answer, int lifetimeSec)
{
    // Saving the same uuid again replaces its answer and expiry.
    exec("insert or replace into captchas(uuid, answer, expires_ms) values(?, ?, ?)",
         {uuid, answer, nowMs() + std::int64_t(lifetimeSec) * 1000});
}

bool SandboxStore::consumeCaptcha(const std::string& uuid, const std::string& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto rows =
        queryLocked("select answer from captchas where uuid = ? and expires_ms > ?", {uuid, nowMs()});
    // The captcha is deleted whatever the outcome, expired or not, so each one allows a single
    // attempt; an empty answer never passes.
    queryLocked("delete from captchas where uuid = ?", {uuid});
    return !rows.empty() && !answer.empty() && rows.front().at("answer") == answer;
}

std::optional<std::string> SandboxStore::captchaAnswer(const std::string& uuid)
{
    // Ignores expiry, unlike consumeCaptcha.
    const auto rows = query("select answer from captchas where uuid = ?", {uuid});
    if (rows.empty())
        return std::nullopt;
    return rows.front().at("answer");
}

std::string SandboxStore::createOrder(std::int64_t userId, const std::string& appOrderId,
                                      const std::string& productId, const std::string& productName,
                                      const std::string& fieldsJson)
{
    const std::int64_t now = nowMs();
    // "SBX", then the creation time in milliseconds, then six random digits.
    const std::string orderId = "SBX" + std::to_string(now) + randomDigits(6);
    exec("insert into orders(order_id, user_id, app_order_id, product_id, product_name, fields_json, status, "
         "created_ms) values(?, ?, ?, ?, ?, ?, 'created', ?)",
         {orderId, userId, appOrderId, productId, productName, fieldsJson, now});
    return orderId;
}

std::optional<OrderRecord> SandboxStore::order(const std::string& orderId)
{
    const auto rows = query("select * from orders where order_id = ?", {orderId});
    if (rows.empty())
        return std::nullopt;
    const SqlRow& row = rows.front();
    OrderRecord order;
    order.orderId = row.at("order_id");
    order.userId = toInt64(row.at("user_id"));
    order.appOrderId = row.at("app_order_id");
    order.productId = row.at("product_id");
    order.productName = row.at("product_name");
    order.fieldsJson = row.at("fields_json");
    order.status = row.at("status");
    order.payType = row.at("pay_type");
    // Both are 0 when the QR code was never shown or the order is unpaid.
    order.qrShownAtMs = toInt64(row.at("qr_shown_ms"));
    order.paidAtMs = toInt64(row.at("paid_ms"));
    return order;
}

void SandboxStore::markQrShown(const std::string& orderId, const std::string& payType)
{
    // The first QR code starts the demo clock; switching ways later does not restart it.
    exec(
        "update orders set pay_type = ?, qr_shown_ms = case when qr_shown_ms = 0 then ? else qr_shown_ms end "
        "where order_id = ?",
        {payType, nowMs(), orderId});
}

bool SandboxStore::markPaid(const std::string& orderId)
{
    // Returns true for any existing order. An order that is already paid keeps its first paid_ms,
    // because the update skips it.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (queryLocked("select 1 from orders where order_id = ?", {orderId}).empty())
        return false;
    queryLocked("update orders set status = 'paid', paid_ms = ? where order_id = ? and status <> 'paid'",
                {nowMs(), orderId});
    return true;
}

void SandboxStore::addRoleReport(const std::string& kind, std::int64_t userId, const std::string& fieldsJson)
{
    exec("insert into role_reports(kind, user_id, fields_json, received_ms) values(?, ?, ?, ?)",
         {kind, userId, fieldsJson, nowMs()});
}

std::vector<SqlRow> SandboxStore::roleReports()
{
    // Returns the reports in arrival order.
    return query("select kind, user_id, fields_json, received_ms from role_reports order by id");
}

} // namespace sandbox
