// The sandbox service's state and the helpers its route families share; used by the service's own
// sources only. SandboxService.cpp routes requests and checks signatures, fields and fault modes;
// each route family defines its endpoints in a source file of its own.
#pragma once

#include "outside/sdkservice/FaultModes.h"
#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/SandboxOptions.h"
#include "outside/sdkservice/SandboxService.h"
#include "outside/sdkservice/SandboxStore.h"

#include <httplib.h>

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace sandbox {

class SandboxLog;

QString q(const std::string& text);
std::string toJson(const QJsonObject& object);
QJsonObject okReply(const QString& msg, const QJsonObject& data = {});
QJsonObject failReply(const QString& msg, int code = 400);
std::string htmlEscape(const std::string& text);
bool endsWith(const std::string& text, const std::string& tail);

// One POST as handleApi saw it, kept in Impl::recorded: arrival time in milliseconds since the
// epoch, route name, raw body and whether its signature verified.
struct RecordedRequest
{
    std::int64_t timeMs = 0;
    std::string route;
    std::string body;
    bool signatureOk = false;
};

// Holds what the worker threads share. options and endpoints are fixed after construction, while
// store and server stay null until bind creates them.
struct SandboxService::Impl
{
    using Handler = std::function<QJsonObject(const FieldMap&, const httplib::Request&)>;
    // One route. In strict mode fieldProblem checks its required and optional names; in lenient
    // mode withMissingAsEmpty fills in the required ones. handler builds the JSON reply from the
    // fields and the raw request.
    struct Endpoint
    {
        std::set<std::string> required;
        std::set<std::string> optional;
        Handler handler;
        bool roleReport = false; // replies also carry "messsage", which the role report reads
    };

    SandboxOptions options;
    // Held by reference, so the log passed to SandboxService must outlive it.
    SandboxLog& log;
    std::unique_ptr<SandboxStore> store;
    std::unique_ptr<httplib::Server> server;
    FaultTable faults;
    // Keyed by route name without a leading slash; routeOf scans it in key order.
    std::map<std::string, Endpoint> endpoints;
    // Guards recorded only; the store has a lock of its own.
    std::mutex recordMutex;
    std::deque<RecordedRequest> recorded;

    Impl(const SandboxOptions& o, SandboxLog& l);

    // ---- plumbing (SandboxService.cpp) ------------------------------------------------------
    void limitResources();
    std::string publicRoot(const httplib::Request& req) const;
    void record(const std::string& route, const std::string& body, bool signatureOk);
    void sendJson(httplib::Response& res, const QJsonObject& object, int status = 200);
    // Returns true when the fault wrote the whole reply and the caller must stop.
    bool applyFault(const std::string& route, const httplib::Request& req, httplib::Response& res);
    std::string routeOf(const std::string& path) const;
    void handleApi(const httplib::Request& req, httplib::Response& res);
    // Static; takes the fields by value and returns the filled copy.
    static FieldMap withMissingAsEmpty(const Endpoint& endpoint, FieldMap fields);
    std::string fieldProblem(const Endpoint& endpoint, const FieldMap& fields) const;
    std::optional<UserRecord> userOfToken(const FieldMap& f);
    void sendCode(const std::string& channel, const std::string& target, const std::string& purpose);
    void defineEndpoints();

    // ---- route families ---------------------------------------------------------------------
    void defineRoleEndpoints(); // SandboxRoles.cpp
    // SandboxAccounts.cpp
    QJsonObject loginData(const UserRecord& user, const std::string& token);
    void defineAccountEndpoints();
    // SandboxPayments.cpp
    OrderRecord settleDemo(OrderRecord order);
    void definePaymentEndpoints();
    void defineRecoveryEndpoints(); // SandboxRecovery.cpp
    // SandboxPages.cpp
    void handleGet(const httplib::Request& req, httplib::Response& res);
    std::string forumPage(const httplib::Request& req);
    std::string indexPage() const;
    // SandboxTestEndpoints.cpp
    static std::string param(const httplib::Request& req, const std::string& name);
    void defineTestEndpoints();
};

} // namespace sandbox
