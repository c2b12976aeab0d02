/*
 * Turns the command-line arguments into SandboxOptions, or into an error or usage text held in
 * ParsedOptions. parseSandboxOptions walks the arguments once. Flags set booleans, and every other
 * option takes the next argument as its value. The first bad argument stops parsing and returns a
 * message with no options. After the walk, it checks options that depend on each other. It then
 * fills in defaults that apply only when nothing was given: two payment ways and, in demo mode,
 * one seed account.
 */
#include "outside/sdkservice/SandboxOptions.h"

#include <cstdlib>

namespace sandbox {

std::string sandboxUsage()
{
    return R"(sdk-sandbox: a local stand-in for the SDK web service (not part of the game).

Options:
  --listen ADDR:PORT        address to listen on (default 127.0.0.1:8443); port 0 picks a free
                            port. The chosen port is printed on standard output as the first line.
  --cert FILE --key FILE    serve HTTPS with this PEM certificate and key (plain HTTP without)
  --app-id ID               application id the service accepts (default 1001)
  --app-secret SECRET       signing secret of that application (default sandbox-secret)
  --db FILE                 SQLite database (default ./sdk-sandbox.db; ":memory:" keeps nothing)
  --demo                    seed a demo account and mark orders paid by themselves
  --demo-pay-delay MS       demo mode: an order is paid MS after its QR code was asked for (5000)
  --account USER:PASSWORD[:PHONE[:EMAIL]]
                            seed an account (repeatable)
  --pay-way ID:NAME         a payment way of the login configuration (repeatable;
                            default 1:微信 and 2:支付宝)
  --fault PATH=MODE         fault for a path (repeatable); MODE is none, slow[:MS], nonjson,
                            http-error[:STATUS], http-error-json[:STATUS], drop or reply, optionally
                            followed by *N to hit only the next N requests
  --no-captcha              registration does not need a captcha answer
  --lenient                 accept requests with missing or unexpected fields
  --no-test-endpoints       do not serve /__sandbox/...
  --token-lifetime SEC      access-token lifetime (default 86400)
  --log FILE                append the log there instead of standard error
  --help                    this text
)";
}

namespace {

// Splits at colons into at most maxParts pieces, and the last piece keeps any further colons. With
// maxParts 2, "7:Card:x" gives "7" and "Card:x". A text without a colon gives one piece, and so
// does maxParts 0 or 1.
std::vector<std::string> splitColons(const std::string& text, size_t maxParts)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The + 1 keeps the last slot free for the remainder pushed after the loop.
    while (parts.size() + 1 < maxParts) {
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos)
            break;
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

ParsedOptions parseSandboxOptions(const std::vector<std::string>& args)
{
    ParsedOptions result;
    SandboxOptions options;
    // Returns a copy of result with only the message set, so the options stay empty on every
    // error.
    auto fail = [&](const std::string& why) {
        result.message = why;
        return result;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advancing i here means the value is not read again as an option on the next pass.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // --help wins as soon as it is reached, whatever came before it, and later arguments are
        // never checked.
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            result.message = sandboxUsage();
            return result;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--no-captcha") {
            options.captchaRequired = false;
        } else if (arg == "--lenient") {
            options.strictFields = false;
        } else if (arg == "--no-test-endpoints") {
            options.testEndpoints = false;
        } else if (!value(v)) {
            return fail(arg.rfind("--", 0) == 0 ? "missing value for " + arg : "unknown argument " + arg);
        } else if (arg == "--listen") {
            // Splitting at the last colon lets the host contain colons: "::1:9000" gives host
            // "::1" and port 9000. Port 0 passes the check, which the usage text describes as
            // picking a free port.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || !parseCount(v.substr(colon + 1), options.port) ||
                options.port > 65535)
                return fail("--listen wants ADDR:PORT, got " + v);
            options.host = v.substr(0, colon);
        } else if (arg == "--cert") {
            options.certFile = v;
        } else if (arg == "--key") {
            options.keyFile = v;
        } else if (arg == "--app-id") {
            options.appId = v;
        } else if (arg == "--app-secret") {
            options.appSecret = v;
        } else if (arg == "--db") {
            options.dbFile = v;
        } else if (arg == "--log") {
            options.logFile = v;
        } else if (arg == "--demo-pay-delay") {
            if (!parseCount(v, options.demoPayDelayMs))
                return fail("--demo-pay-delay wants milliseconds");
        } else if (arg == "--token-lifetime") {
            // A lifetime of zero is rejected, unlike a zero demo pay delay.
            if (!parseCount(v, options.tokenLifetimeSec) || options.tokenLifetimeSec == 0)
                return fail("--token-lifetime wants seconds");
        } else if (arg == "--account") {
            // "u:p:138:a@b" gives four parts; any further colons stay inside the e-mail part.
            const auto parts = splitColons(v, 4);
            // User and password must be non-empty; phone and e-mail may be missing or empty.
            if (parts.size() < 2 || parts[0].empty() || parts[1].empty())
                return fail("--account wants USER:PASSWORD[:PHONE[:EMAIL]]");
            options.seedAccounts.push_back(
                {parts[0], parts[1], parts.size() > 2 ? parts[2] : "", parts.size() > 3 ? parts[3] : ""});
        } else if (arg == "--pay-way") {
            const auto parts = splitColons(v, 2);
            PayWayOption way;
            if (parts.size() != 2 || !parseCount(parts[0], way.id) || parts[1].empty())
                return fail("--pay-way wants ID:NAME");
            way.name = parts[1];
            options.payWays.push_back(way);
        } else if (arg == "--fault") {
            const size_t eq = v.find('=');
            // eq == 0 rejects an empty path. The text after '=' is left to parseFault, whose error
            // is reported after a "--fault: " prefix.
            if (eq == std::string::npos || eq == 0)
                return fail("--fault wants PATH=MODE");
            std::string error;
            const auto fault = parseFault(v.substr(eq + 1), &error);
            if (!fault)
                return fail("--fault: " + error);
            // Faults keep their command-line order, and the same path may be given more than once.
            options.faults.emplace_back(v.substr(0, eq), *fault);
        } else {
            return fail("unknown option " + arg);
        }
    }
    // A certificate without a key, or a key without a certificate, is an error; with neither, the
    // service uses plain HTTP (see tls()).
    if (options.certFile.empty() != options.keyFile.empty())
        return fail("--cert and --key go together");
    // An explicit empty value such as --app-id "" would otherwise replace the default.
    if (options.appId.empty() || options.appSecret.empty())
        return fail("--app-id and --app-secret must not be empty");
    // Any --pay-way replaces both defaults rather than adding to them.
    if (options.payWays.empty())
        options.payWays = {{1, "微信"}, {2, "支付宝"}};
    // The demo account is added only when no --account was given.
    if (options.demo && options.seedAccounts.empty())
        options.seedAccounts.push_back({"demo01", "demo123", "13800000000", "demo@sandbox.test"});
    result.options = options;
    return result;
}

} // namespace sandbox
