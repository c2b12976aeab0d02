// Role and activation reports: data/create_role, data/login, data/level and data/active.
#include "outside/sdkservice/SandboxServiceImpl.h"

#include "outside/sdkservice/RequestShape.h"
#include "outside/sdkservice/SandboxLog.h"
#include "outside/sdkservice/SandboxValidators.h"

#include <QJsonDocument>

namespace sandbox {

void SandboxService::Impl::defineRoleEndpoints()
{
    // The fields shared by the three role reports; each report adds its own time field on top of
    // these.
    const std::set<std::string> roleFields = {
        "ip",      "app_id",   "user_id",   "promote_id",  "gateway", "imei",      "gamename",
        "channel", "bundleId", "server_id", "server_name", "role_id", "role_name", "role_level"};
    // Builds one report handler. kind labels the stored record, and timeField names the field
    // whose format is checked.
    auto roleReport = [this](const std::string& kind, const std::string& timeField) {
        return [this, kind, timeField](const FieldMap& f, const httplib::Request&) {
            if (f.at("gateway") != "1")
                return failReply(QStringLiteral("gateway 错误"));
            // allDigits is checked first, so std::stoll is only handed strings of digits.
            if (!allDigits(f.at("user_id")) || !store->userById(std::stoll(f.at("user_id"))))
                return failReply(QStringLiteral("用户不存在"));
            if (f.at("server_id").empty() || f.at("role_id").empty())
                return failReply(QStringLiteral("区服或角色参数错误"));
            if (!isLocalTime(f.at(timeField)))
                return failReply(q(timeField + " 格式错误"));
            QJsonObject fields;
            // Every field is stored as received, with nothing masked.
            for (const auto& [name, value] : f)
                fields[q(name)] = q(value);
            store->addRoleReport(kind, std::stoll(f.at("user_id")), toJson(fields));
            return okReply(QStringLiteral("上报成功"));
        };
    };
    // The set is taken by value, so the shared roleFields stays unchanged between the three calls.
    auto withTime = [](std::set<std::string> fields, const std::string& timeField) {
        fields.insert(timeField);
        return fields;
    };
    endpoints["data/create_role"] = {
        withTime(roleFields, "create_time"), {}, roleReport("create_role", "create_time"), true};
    endpoints["data/login"] = {
        withTime(roleFields, "login_time"), {}, roleReport("login", "login_time"), true};
    // Level reports reuse create_time as their time field.
    endpoints["data/level"] = {
        withTime(roleFields, "create_time"), {}, roleReport("level", "create_time"), true};

    // Activation only checks that the timestamp is all digits and writes a log line; nothing is
    // stored.
    endpoints["data/active"] = {{"timestamp"}, {}, [this](const FieldMap& f, const httplib::Request&) {
                                    if (!allDigits(f.at("timestamp")))
                                        return failReply(QStringLiteral("timestamp 错误"));
                                    log.line("activation reported, timestamp " + f.at("timestamp"));
                                    return okReply(QStringLiteral("激活成功"));
                                }};
}

} // namespace sandbox
