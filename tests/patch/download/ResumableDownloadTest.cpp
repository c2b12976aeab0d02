// Interrupted patch downloads against a real nginx over HTTPS: cut at random points, continued
// with range requests, and still unpacked correctly; servers that ignore ranges or changed the
// file get a whole download.
#include "patch/download/ResumableDownload.h"

#include "patch/download/PatchDownload.h"
#include "patch/download/PatchSignature.h"
#include "patch/extract/ExtractPatch.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Random bytes: they do not compress, so the archive is as large as its files.
void writeRandomFile(const std::string& path, size_t size, std::mt19937_64& random)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    for (size_t done = 0; done < size;) {
        for (uint64_t& word : block)
            word = random();
        const size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fileDigest(const std::string& path)
{
    std::string digest;
    EXPECT_TRUE(Sha256OfFile(path, digest)) << path;
    return digest;
}

bool sameFiles(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// One served request from nginx's access log: status and body bytes sent.
struct Served
{
    int status = 0;
    long long bytes = 0;
};

class ResumableDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_www = m_folder.file("www");
        fs::create_directories(m_www);
        m_log = m_folder.file("access.log");
    }

    void serve(const std::string& extra = std::string())
    {
        m_server = std::make_unique<NginxServer>(m_www, "server", "access_log " + m_log + ";\n" + extra);
        ASSERT_TRUE(m_server->running()) << m_server->errorLog();
    }

    HttpRequest request(const std::string& name) const
    {
        HttpRequest r(m_server->url("/" + name));
        r.caFile = testCaFile();
        return r;
    }

    // Requests served so far (nginx writes a line once a request ends; wait for `count`).
    std::vector<Served> served(size_t count) const
    {
        std::vector<Served> lines;
        for (int i = 0; i < 200; ++i) {
            lines.clear();
            std::istringstream log(readFile(m_log));
            for (std::string line; std::getline(log, line);) {
                // ... "GET /x HTTP/1.1" STATUS BYTES "referer" "agent"
                const size_t quote = line.find("\" ", line.find('"') + 1);
                Served s;
                std::istringstream fields(line.substr(quote + 2));
                fields >> s.status >> s.bytes;
                lines.push_back(s);
            }
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    // Downloads `name` and aborts once `cut` bytes of the whole body have arrived.
    ResumableDownloadResult cutAt(const std::string& name, int64_t cut)
    {
        HttpRequest r = request(name);
        r.progress = [cut](int64_t, int64_t now, int64_t, int64_t) { return now < cut; };
        return PerformResumableDownload(r, m_target);
    }

    TempGameFolder m_folder;
    std::string m_www;
    std::string m_log;
    std::string m_target = m_folder.file("SelkaPatch.orp");
    std::unique_ptr<NginxServer> m_server;
};

} // namespace

TEST_F(ResumableDownloadTest, TransferCutFiveTimesAtRandomPointsEndsInACorrectExtraction)
{
    // A 200 MiB patch of incompressible files, stored in the archive.
    const unsigned seed = std::random_device{}();
    std::mt19937_64 random(seed);
    const std::string tree = m_folder.file("tree");
    for (int i = 0; i < 25; ++i)
        writeRandomFile(tree + "/Data/part" + std::to_string(i) + ".bin", 8 * 1024 * 1024, random);
    const std::string archive = m_www + "/202612160001.zip";
    const std::string zip = "cd '" + tree + "' && zip -q -0 -r '" + archive + "' Data";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    const int64_t size = static_cast<int64_t>(fs::file_size(archive));
    // Keep the disk use of the test at two copies of the patch: the tree goes, its digests stay.
    std::vector<std::string> digests;
    for (int i = 0; i < 25; ++i) {
        const std::string part = tree + "/Data/part" + std::to_string(i) + ".bin";
        digests.push_back(fileDigest(part));
        fs::remove(part);
    }
    serve();

    // Each cut falls at a random point beyond what the previous attempts kept (a transfer keeps
    // what arrived before its cut, which may reach past a cut drawn in advance).
    int64_t received = 0;
    int64_t kept = 0;
    for (int i = 0; i < 5; ++i) {
        const int64_t span = (size - kept) / (6 - i);
        const int64_t cut = kept + 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(span));
        const ResumableDownloadResult attempt = cutAt("202612160001.zip", cut);
        received += attempt.bytesReceived;
        EXPECT_FALSE(attempt.complete) << "seed " << seed << " cut " << cut;
        EXPECT_EQ(attempt.response.result, HTTP_RESULT_ABORTED_BY_CALLBACK);
        EXPECT_FALSE(fs::exists(m_target));
        // Each attempt after the first continues from where the previous one stopped.
        EXPECT_EQ(attempt.resumedFrom, kept) << "seed " << seed;
        kept = static_cast<int64_t>(fs::file_size(PartialDownloadFile(m_target)));
        // Everything received before the cut was kept.
        EXPECT_GE(kept, cut) << "seed " << seed;
        EXPECT_LT(kept, size);
    }
    HttpRequest last = request("202612160001.zip");
    const ResumableDownloadResult done = PerformResumableDownload(last, m_target);
    received += done.bytesReceived;
    ASSERT_TRUE(done.complete) << HttpResultName(done.response.result) << " " << done.response.error.message;
    EXPECT_EQ(done.response.status, 206);
    EXPECT_FALSE(fs::exists(PartialDownloadFile(m_target)));
    // The note stays with the whole file until the file is used (a later run may reuse it).
    EXPECT_TRUE(fs::exists(PartialDownloadInfoFile(m_target)));
    ASSERT_TRUE(sameFiles(m_target, archive)) << "seed " << seed;

    // What the server sent over all six requests, from its own log.
    long long sent = 0;
    const std::vector<Served> requests = served(6);
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].status, 200);
    for (size_t i = 0; i < requests.size(); ++i) {
        sent += requests[i].bytes;
        if (i > 0) {
            EXPECT_EQ(requests[i].status, 206) << i;
        }
    }
    std::printf("archive %lld bytes, sent %lld bytes over 6 requests (%.3f x), received %lld\n",
                static_cast<long long>(size), sent, static_cast<double>(sent) / static_cast<double>(size),
                static_cast<long long>(received));
    EXPECT_LT(static_cast<double>(sent), 1.3 * static_cast<double>(size)) << "seed " << seed;
    EXPECT_LT(static_cast<double>(received), 1.3 * static_cast<double>(size));

    m_server.reset();
    fs::remove(archive);
    const std::string game = m_folder.file("game");
    fs::create_directories(game);
    ExtractOptions options;
    options.log = [](const char*) {};
    ASSERT_TRUE(ExtractPatch(m_target, game, options));
    for (int i = 0; i < 25; ++i) {
        const std::string name = "/Data/part" + std::to_string(i) + ".bin";
        EXPECT_EQ(fileDigest(game + name), digests[static_cast<size_t>(i)]) << name;
    }
}

TEST_F(ResumableDownloadTest, WholeDownloadWhenTheServerCannotContinue)
{
    struct Case
    {
        const char* label;
        std::string serverConfig;
        bool changeFile;
    };
    const std::vector<Case> cases = {
        {"server ignores ranges", "max_ranges 0;", false},
        {"file changed on the server", "", true},
    };
    std::mt19937_64 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(m_log);
        const std::string file = m_www + "/patch.zip";
        writeRandomFile(file, 6 * 1024 * 1024, random);
        serve(c.serverConfig);
        const ResumableDownloadResult first = cutAt("patch.zip", 2 * 1024 * 1024);
        ASSERT_FALSE(first.complete);
        if (c.changeFile) {
            // Another file under the same name (another size): its validator changes with it.
            writeRandomFile(file, 5 * 1024 * 1024, random);
        }
        HttpRequest second = request("patch.zip");
        const ResumableDownloadResult done = PerformResumableDownload(second, m_target);
        ASSERT_TRUE(done.complete) << HttpResultName(done.response.result);
        EXPECT_EQ(done.response.status, 200);
        EXPECT_EQ(done.resumedFrom, 0);
        EXPECT_EQ(done.bytesReceived, static_cast<int64_t>(fs::file_size(file)));
        EXPECT_TRUE(sameFiles(m_target, file));
        const std::vector<Served> requests = served(2);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].status, 200);
        m_server.reset();
        fs::remove(m_target);
    }
}

TEST_F(ResumableDownloadTest, PartialOfAnotherArchiveIsNotContinued)
{
    std::mt19937_64 random(11);
    writeRandomFile(m_www + "/202612160001.zip", 3 * 1024 * 1024, random);
    writeRandomFile(m_www + "/202612160002.zip", 3 * 1024 * 1024, random);
    serve();
    ASSERT_FALSE(cutAt("202612160001.zip", 1024 * 1024).complete);
    HttpRequest next = request("202612160002.zip");
    const ResumableDownloadResult done = PerformResumableDownload(next, m_target);
    ASSERT_TRUE(done.complete);
    EXPECT_EQ(done.resumedFrom, 0);
    EXPECT_TRUE(sameFiles(m_target, m_www + "/202612160002.zip"));
    EXPECT_EQ(served(2).at(1).status, 200) << "asked for the whole file, no range";
}

TEST_F(ResumableDownloadTest, MissingFileLeavesNoTargetAndKeepsThePartial)
{
    std::mt19937_64 random(13);
    writeRandomFile(m_www + "/202612160001.zip", 2 * 1024 * 1024, random);
    serve();
    ASSERT_FALSE(cutAt("202612160001.zip", 512 * 1024).complete);
    const auto kept = fs::file_size(PartialDownloadFile(m_target));
    fs::remove(m_www + "/202612160001.zip");
    HttpRequest again = request("202612160001.zip");
    const ResumableDownloadResult missing = PerformResumableDownload(again, m_target);
    EXPECT_FALSE(missing.complete);
    EXPECT_EQ(missing.response.status, 404);
    EXPECT_FALSE(fs::exists(m_target));
    EXPECT_EQ(fs::file_size(PartialDownloadFile(m_target)), kept) << "an error page is not part of the file";
}

TEST_F(ResumableDownloadTest, AWholeArchiveKeptFromAnEarlierRunIsUsedOnlyWhileTheHostsFileIsUnchanged)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& file, std::mt19937_64& random)> change; // on the host
        bool askedForTheSameUrl;
        int status; // what the host answered the second time
        bool reused;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&, std::mt19937_64&) {}, true, 416, true},
        {"changed, same size",
         [](const std::string& file, std::mt19937_64& random) {
             writeRandomFile(file, 1024 * 1024, random);
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
         },
         true, 200, false},
        {"another archive", [](const std::string&, std::mt19937_64&) {}, false, 200, false},
    };
    std::mt19937_64 random(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_log);
        writeRandomFile(m_www + "/202612160001.zip", 1024 * 1024, random);
        writeRandomFile(m_www + "/202612160002.zip", 700 * 1024, random);
        serve();
        HttpRequest first = request("202612160001.zip");
        ASSERT_TRUE(PerformResumableDownload(first, m_target).complete);
        // The launcher closed during the extraction: the whole archive stays.
        c.change(m_www + "/202612160001.zip", random);
        const std::string name = c.askedForTheSameUrl ? "202612160001.zip" : "202612160002.zip";
        HttpRequest second = request(name);
        const ResumableDownloadResult done = PerformResumableDownload(second, m_target);
        ASSERT_TRUE(done.complete) << HttpResultName(done.response.result);
        EXPECT_TRUE(sameFiles(m_target, m_www + "/" + name));
        EXPECT_EQ(done.bytesReceived, c.reused ? 0 : static_cast<int64_t>(fs::file_size(m_www + "/" + name)));
        const std::vector<Served> requests = served(2);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].status, c.status);
        EXPECT_FALSE(fs::exists(PartialDownloadFile(m_target)));
        // Used: the archive and its note go together.
        DiscardDownload(m_target);
        EXPECT_FALSE(fs::exists(m_target));
        EXPECT_FALSE(fs::exists(PartialDownloadInfoFile(m_target)));
        m_server.reset();
    }
}

TEST_F(ResumableDownloadTest, ADownloadOnAFullDiskSaysWhyAndLeavesNoPartFileToHoldTheDiskFull)
{
    std::mt19937_64 random(17);
    writeRandomFile(m_www + "/202612160001.zip", 3 * 1024 * 1024, random);
    serve();
    // The game folder on a disk of 1 MiB: the archive cannot fit.
    const std::string game = m_folder.file("game");
    TmpfsMount disk(game, 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.reason();
    const std::string target = game + "/SelkaPatch.orp";
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resumable" : "whole");
        PatchHostPolicy policy;
        policy.resume = resume;
        HttpRequest r = request("202612160001.zip");
        const ArchiveDownload download = DownloadPatchArchive(r, target, policy);
        EXPECT_FALSE(download.complete);
        EXPECT_EQ(download.response.error.code, network::ErrorCode::WriteFailed);
        EXPECT_NE(download.response.error.message.find("No space left on device"), std::string::npos)
            << download.response.error.message;
        // Nothing of it stays: the disk has its room back.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(game))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}
