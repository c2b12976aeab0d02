// patchtool extract ARCHIVE FOLDER [--workers N] [--no-flush]
// patchtool fetch URL FILE [--ca FILE] [--resume] [--public-key KEY]
// patchtool make-level OLD_TREE NEW_TREE --from VERSION --to VERSION -o FOLDER [--earlier VERSION]...
// patchtool publish LEVELS_FILE -o HOST_FOLDER [--channel WORD]... [--sign-key KEY_PEM] [--full-base]
// patchtool sign KEY_PEM HOST_FOLDER
// patchtool verify GAME_DIR MANIFEST [--public-key KEY] [--quick] [--cache FILE] [--workers N]
// patchtool repair GAME_DIR PATCH_FOLDER_URL [--level VERSION] [--ca FILE] [--public-key KEY] [--quick]
//
// Runs one launcher step exactly as the launcher does and writes the launcher's log lines to
// standard output; the exit status is 0 only when the step succeeded. Builds without the HTTP
// transport (the Windows cross build, which has no libcurl) offer `extract` only: the other
// commands share the engine's transfer and version-file code.
#include "patch/extract/ExtractPatch.h"
#ifdef SELKA_PATCHTOOL_FULL
#include "network/HttpClient.h"
#include "patch/download/PatchDownload.h"
#include "patch/download/PatchSignature.h"
#include "patch/manifest/Manifest.h"
#include "patch/manifest/SignedManifest.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/repair/EnginePacks.h"
#include "patch/repair/RepairRun.h"
#include "patch/repair/Verify.h"
#include "patch/sequence/PatchState.h"
#include "patch/tools/LevelBuilder.h"
#include "patch/version/VersionFiles.h"
#include "platform/FileSystem.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: patchtool extract ARCHIVE FOLDER [--workers N] [--no-flush]\n");
#ifdef SELKA_PATCHTOOL_FULL
    std::fprintf(
        stderr,
        "       patchtool fetch URL FILE [--ca FILE] [--resume] [--public-key KEY]\n"
        "       patchtool make-level OLD_TREE NEW_TREE --from VERSION --to VERSION -o FOLDER [--earlier "
        "VERSION]...\n"
        "       patchtool publish LEVELS_FILE -o HOST_FOLDER [--channel WORD]... [--sign-key KEY_PEM] "
        "[--full-base]\n"
        "       patchtool sign KEY_PEM HOST_FOLDER\n"
        "       patchtool verify GAME_DIR MANIFEST [--public-key KEY] [--quick] [--cache FILE] [--workers "
        "N]\n"

        "       patchtool repair GAME_DIR PATCH_FOLDER_URL [--level VERSION] [--ca FILE] [--public-key KEY] "
        "[--quick]\n");
#endif
    return 2;
}

void out(const char* text)
{
    std::fputs(text, stdout);
}

int extract(std::vector<std::string> args)
{
    ExtractOptions options;
    // --no-flush leaves the files to the system's write-back, as unzip does: for measuring what
    // the launcher's flush costs, never for a player's installation.
    const auto noFlush = std::find(args.begin(), args.end(), "--no-flush");
    if (noFlush != args.end()) {
        options.flush = false;
        args.erase(noFlush);
    }
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--workers"))
        return usage();
    options.log = out;
    std::string reason;
    options.failureReason = &reason;
    if (args.size() == 4)
        options.workers = static_cast<unsigned>(std::strtoul(args[3].c_str(), nullptr, 10));
    // Like unzip -d, the target folder is made when missing; the launcher's is always there.
    std::error_code ec;
    std::filesystem::create_directories(args[1], ec);
    const bool ok = ExtractPatch(args[0], args[1], options);
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "patchtool: extraction failed: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}

#ifdef SELKA_PATCHTOOL_FULL
// Value of option `name` in `args`, taken out of it together with the option; false when absent.
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value)
{
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end() || it + 1 == args.end())
        return false;
    value = *(it + 1);
    args.erase(it, it + 2);
    return true;
}

int failed(const std::string& what, const std::string& error)
{
    std::fprintf(stderr, "patchtool: %s: %s\n", what.c_str(), error.c_str());
    return 1;
}

int fetch(std::vector<std::string> args)
{
    // --resume: the launcher's resumable download (partial file beside FILE, range requests).
    // --public-key: the launcher's check on a signed host: "<URL>.sig" must sign the file under
    // its path below the host's root; a refused file is removed.
    PatchHostPolicy policy;
    const auto resumeFlag = std::find(args.begin(), args.end(), "--resume");
    policy.resume = resumeFlag != args.end();
    if (policy.resume)
        args.erase(resumeFlag);
    takeOption(args, "--public-key", policy.publicKey);
    std::string caFile;
    takeOption(args, "--ca", caFile);
    if (args.size() != 2)
        return usage();
    PatchPublicKey key;
    if (policy.isSigned() && !key.setBase64(policy.publicKey))
        return failed("fetch", "the public key is not 32 bytes in Base64");
    HttpRequest request(args[0]);
    request.caFile = caFile;
    // The launcher's download always carries a progress function (it moves the bar).
    int64_t lastTotal = 0;
    request.progress = [&lastTotal](int64_t total, int64_t, int64_t, int64_t) {
        lastTotal = total;
        return true;
    };
    std::printf("\nDownload: %s\n", request.url.c_str());
    const ArchiveDownload download = DownloadPatchArchive(request, args[1], policy);
    const HttpResponse& response = download.response;
    if (policy.resume)
        std::printf("resumed from: %lld\nreceived: %lld\n", static_cast<long long>(download.resumedFrom),
                    static_cast<long long>(download.bytesReceived));
    std::printf("iclient status: %s\n", HttpResultName(response.result));
    if (download.complete) {
        std::printf("------ Headers ------------------------------\n");
        for (const auto& [name, value] : response.headers)
            std::printf("%s: %s\n", name.c_str(), value.c_str());
    }
    std::fflush(stdout);
    if (!download.complete) {
        std::fprintf(stderr, "patchtool: download failed: %s, status %s%s%s\n",
                     HttpResultName(response.result), HttpStatusText(response.status),
                     response.error ? ": " : "", response.error.message.c_str());
        return 1;
    }
    if (policy.isSigned()) {
        const std::string name = SignedNameOfUrl(request.url);
        std::string reason;
        if (!VerifyPatchArchive(args[1], name, download, policy, reason)) {
            std::remove(args[1].c_str());
            return failed("fetch", "signature refused for " + name + ": " + reason);
        }
        std::printf("signature: good for %s\n", name.c_str());
    }
    return 0;
}

int makeLevel(std::vector<std::string> args)
{
    std::string from, to, folder, earlier;
    // --earlier: a level players may have started their run at before --from, whose version file
    // name the archive then carries too (the run keeps asking for that name).
    std::vector<std::string> earlierLevels;
    while (takeOption(args, "--earlier", earlier))
        earlierLevels.push_back(earlier);
    if (!takeOption(args, "--from", from) || !takeOption(args, "--to", to) ||
        !takeOption(args, "-o", folder) || args.size() != 2)
        return usage();
    LevelArchive level;
    std::string error;
    if (!MakeLevel(args[0], args[1], from, to, folder, level, error, earlierLevels))
        return failed("make-level", error);
    std::fputs(DescribeLevel(from, to, level).c_str(), stdout);
    return 0;
}

int publish(std::vector<std::string> args)
{
    std::string host, channel;
    PublishOptions options;
    if (!takeOption(args, "-o", host))
        return usage();
    takeOption(args, "--sign-key", options.signingKey);
    const auto fullBase = std::find(args.begin(), args.end(), "--full-base");
    options.fullBase = fullBase != args.end();
    if (options.fullBase)
        args.erase(fullBase);
    std::vector<std::string> channels;
    while (takeOption(args, "--channel", channel))
        channels.push_back(channel);
    if (!channels.empty())
        options.channels = channels;
    if (args.size() != 1)
        return usage();
    std::vector<PublishedLevel> levels;
    std::string report, error;
    if (!ReadLevelList(args[0], levels, error) || !PublishLevels(levels, host, options, report, error))
        return failed("publish", error);
    std::fputs(report.c_str(), stdout);
    return 0;
}

int sign(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return usage();
    std::vector<std::string> signedFiles;
    std::string publicKey, error;
    if (!SignHostFolder(args[1], args[0], signedFiles, publicKey, error))
        return failed("sign", error);
    for (const std::string& name : signedFiles)
        std::printf("signed %s\n", name.c_str());
    std::printf("patchPublicKey=%s\n", publicKey.c_str());
    return 0;
}

// `text` as a JSON string.
std::string json(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool hasFlag(std::vector<std::string>& args, const std::string& flag)
{
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

// One JSON object a line: each damaged file or pack, then a summary. Exit status 0 when the
// installation is sound, 1 when something is damaged, 3 when the manifest cannot be used.
int verify(std::vector<std::string> args)
{
    std::string publicKey, cacheFile, workers;
    takeOption(args, "--public-key", publicKey);
    takeOption(args, "--cache", cacheFile);
    takeOption(args, "--workers", workers);
    patch::VerifyOptions options;
    options.quick = hasFlag(args, "--quick");
    if (args.size() != 2)
        return usage();
    options.workers = static_cast<unsigned>(std::strtoul(workers.c_str(), nullptr, 10));
    const auto refuse = [](const std::string& error) {
        std::printf("{\"error\":%s}\n", json(error).c_str());
        std::fflush(stdout);
        return 3;
    };
    PatchPublicKey key;
    if (!publicKey.empty() && !key.setBase64(publicKey))
        return refuse("the public key is not 32 bytes in Base64");
    std::string text, signature;
    const platform::ReadFileResult read = platform::readFile(args[1], text, patch::kManifestMaxBytes);
    if (read == platform::ReadFileResult::TooLarge)
        return refuse("the manifest is refused: " + args[1] + " is larger than " +
                      std::to_string(patch::kManifestMaxBytes) + " bytes");
    if (read != platform::ReadFileResult::Read)
        return refuse("cannot read " + args[1]);
    // On the host a manifest is signed under its place: pc/<channel>/<LEVEL>.manifest.
    const std::filesystem::path manifestPath = std::filesystem::absolute(args[1]);
    const std::string signedName =
        "pc/" + manifestPath.parent_path().filename().string() + "/" + manifestPath.filename().string();
    if (!key.empty() && manifestPath.parent_path().parent_path().filename() != "pc")
        return refuse("a signed manifest is checked where the host keeps it, in pc/<channel>/");
    if (!key.empty() && !platform::readWholeFile(args[1] + kSignatureSuffix, signature))
        return refuse("cannot read " + args[1] + kSignatureSuffix);
    patch::Manifest manifest;
    std::string error;
    if (!patch::ReadSignedManifest(text, signedName, signature, key, manifest, error))
        return refuse(error);

    if (!cacheFile.empty())
        cacheFile = std::filesystem::absolute(cacheFile).string();
    // The engine takes pack names relative to the current folder, as in the launcher.
    std::error_code ec;
    std::filesystem::current_path(args[0], ec);
    if (ec)
        return refuse("cannot enter " + args[0]);
    patch::EnginePackEntries engine;
    const bool packsRead = EnsurePackingEngine(patchState());
    if (packsRead)
        options.packs = &engine;
    patch::VerifyCache cache;
    if (!cacheFile.empty()) {
        cache.load(cacheFile);
        options.cache = &cache;
    }
    double seconds = 0;
    options.progress = [&seconds](const patch::VerifyProgress& p) {
        seconds = p.seconds;
        return true;
    };
    const patch::VerifyReport report = patch::VerifyInstallation(".", manifest, options);
    if (!cacheFile.empty())
        cache.save(cacheFile);
    uint64_t unrepairable = 0;
    for (const patch::VerifiedItem& item : report.items) {
        if (item.state == patch::FileState::Ok)
            continue;
        unrepairable += item.repairable ? 0 : 1;
        std::printf("{\"%s\":%s,\"state\":\"%s\",\"repairable\":%s}\n", item.pack ? "pack" : "file",
                    json(item.gameName).c_str(), patch::FileStateName(item.state),
                    item.repairable ? "true" : "false");
    }
    std::string installed;
    platform::readWholeFile(kInstalledVersionFile, installed);
    installed = installed.substr(0, kInstalledVersionBytes);
    std::printf("{\"summary\":{\"level\":%s,\"installedLevel\":%s,\"files\":%zu,\"checked\":%zu,"
                "\"damaged\":%llu,\"unrepairable\":%llu,\"packsRead\":%s,\"bytesRead\":%llu,"
                "\"filesRead\":%llu,\"seconds\":%.3f}}\n",
                json(manifest.level).c_str(), json(installed).c_str(), manifest.files.size(),
                report.items.size(), static_cast<unsigned long long>(report.damaged()),
                static_cast<unsigned long long>(unrepairable), packsRead ? "true" : "false",
                static_cast<unsigned long long>(report.bytesRead),
                static_cast<unsigned long long>(report.filesRead), seconds);
    std::fflush(stdout);
    return report.damaged() == 0 ? 0 : 1;
}

// The launcher's repair of an installation, for support staff and for tests: the manifest of the
// installed level (its version file, or --level) from the patch folder, the check, and the
// repair of what is damaged; exit status 0 only when the installation matches the manifest.
int repair(std::vector<std::string> args)
{
    patch::RepairRunOptions options;
    const auto quickFlag = std::find(args.begin(), args.end(), "--quick");
    options.quick = quickFlag != args.end();
    if (options.quick)
        args.erase(quickFlag);
    takeOption(args, "--public-key", options.policy.publicKey);
    takeOption(args, "--ca", options.connection.caFile);
    takeOption(args, "--level", options.level);
    if (args.size() != 2)
        return usage();
    PatchPublicKey key;
    if (options.policy.isSigned() && !key.setBase64(options.policy.publicKey))
        return failed("repair", "the public key is not 32 bytes in Base64");
    // Like the launcher, the repair runs in the game folder (the engine that rebuilds packs is
    // found there, and names its files from there).
    std::error_code ec;
    std::filesystem::current_path(args[0], ec);
    if (ec)
        return failed("repair", "cannot enter " + args[0] + ": " + ec.message());
    options.patchFolderUrl = args[1];
    if (!options.patchFolderUrl.empty() && options.patchFolderUrl.back() != '/')
        options.patchFolderUrl += '/';
    if (options.level.empty()) {
        std::string installed;
        if (!platform::readWholeFile(kInstalledVersionFile, installed) ||
            installed.size() < static_cast<size_t>(kInstalledVersionBytes))
            return failed("repair",
                          std::string("cannot read the installed level from ") + kInstalledVersionFile);
        options.level = installed.substr(0, kInstalledVersionBytes);
    }
    options.log = out;
    patch::RepairRunReport report;
    const bool ok = patch::RunRepair(options, report);
    std::printf("damaged: %zu\nrestored: %zu\nnot restored: %zu\nbytes fetched: %llu\nrequests: %zu\n",
                report.damaged.size(), report.repair.restored.size(),
                report.repair.failed.size() + report.unrepairable.size(),
                static_cast<unsigned long long>(report.repair.bytesReceived), report.repair.requests);
    std::fflush(stdout);
    if (!report.problem.empty())
        return failed("repair", report.problem);
    return ok ? 0 : 1;
}
#endif
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "extract")
        return extract(args);
#ifdef SELKA_PATCHTOOL_FULL
    if (command == "fetch")
        return fetch(args);
    if (command == "make-level")
        return makeLevel(args);
    if (command == "publish")
        return publish(args);
    if (command == "sign")
        return sign(args);
    if (command == "verify")
        return verify(args);
    if (command == "repair")
        return repair(args);
#endif
    return usage();
}
