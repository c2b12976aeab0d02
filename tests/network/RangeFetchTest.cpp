// Parts of a remote file: how byte runs are grouped into requests, and range requests against
// nginx, with and without range support.
#include "network/RangeFetch.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <memory>

using network::ByteRange;
using network::ByteSpan;
using network::CoalesceSpans;
using network::FetchRange;
using network::RangeFetchResult;

namespace {

// One table row: a label, the input spans, the allowance of unrequested bytes and the ranges
// expected.
struct CoalesceCase
{
    const char* what;
    std::vector<ByteSpan> spans;
    // The number of gap bytes one range may carry for nothing. It is counted over all the gaps
    // joined into that range.
    uint64_t maxWaste;
    std::vector<ByteRange> expected;
};

// Renders ranges as "[offset+size: i j]". The indices are positions in the input span list.
// Comparing these strings makes a mismatch print both sides readably.
std::string describe(const std::vector<ByteRange>& ranges)
{
    std::string text;
    for (const ByteRange& range : ranges) {
        text += "[" + std::to_string(range.offset) + "+" + std::to_string(range.size) + ":";
        for (size_t span : range.spans)
            text += " " + std::to_string(span);
        text += "]";
    }
    return text;
}

} // namespace

TEST(CoalesceSpans, JoinsNeighboursWhileTheBytesCarriedForNothingStaySmall)
{
    // A traced case: spans of 10 bytes at 0, 70, 140 and 200 with an allowance of 120. The gaps of
    // 60 and 60 add up to exactly 120, so the first three spans join into 0+150. The next gap of
    // 50 would bring the total to 170, so span 3 starts a range of its own.
    const std::vector<CoalesceCase> cases = {
        {"nothing asked", {}, 100, {}},
        {"one span", {{500, 10}}, 100, {{500, 10, {0}}}},
        {"touching spans join", {{0, 10}, {10, 5}}, 0, {{0, 15, {0, 1}}}},
        {"a gap of exactly the allowance joins", {{0, 10}, {110, 5}}, 100, {{0, 115, {0, 1}}}},
        {"a gap past the allowance starts a range", {{0, 10}, {111, 5}}, 100, {{0, 10, {0}}, {111, 5, {1}}}},
        {"gaps add up within one range",
         {{0, 10}, {70, 10}, {140, 10}, {200, 10}},
         120,
         {{0, 150, {0, 1, 2}}, {200, 10, {3}}}},
        {"the allowance starts over with each range",
         {{0, 10}, {70, 10}, {140, 10}, {200, 10}},
         60,
         {{0, 80, {0, 1}}, {140, 70, {2, 3}}}},
        {"spans in any order come out by offset",
         {{300, 5}, {0, 5}, {305, 5}},
         0,
         {{0, 5, {1}}, {300, 10, {0, 2}}}},
        {"a span inside another adds nothing", {{0, 100}, {20, 10}, {100, 1}}, 0, {{0, 101, {0, 1, 2}}}},
        {"empty spans need no bytes", {{0, 0}, {50, 10}, {60, 0}}, 0, {{50, 10, {1}}}},
        {"offsets past 4 GiB",
         {{5'000'000'000ull, 10}, {5'000'000'020ull, 10}},
         10,
         {{5'000'000'000ull, 30, {0, 1}}}},
    };
    for (const CoalesceCase& c : cases) {
        // The case label is printed on a mismatch, so the failing row can be identified.
        EXPECT_EQ(describe(CoalesceSpans(c.spans, c.maxWaste)), describe(c.expected)) << c.what;
    }
}

namespace {

// What a sink saw: the bytes at their offsets, and whether they came in order without holes.
struct Received
{
    // The bytes in the order the sink received them.
    std::string bytes;
    // The offset of the first call. UINT64_MAX means the sink has not been called yet.
    uint64_t first = UINT64_MAX;
    bool contiguous = true;

    network::RangeSink sink()
    {
        return [this](uint64_t offset, const char* data, size_t size) {
            if (first == UINT64_MAX)
                first = offset;
            // Each call must start where the bytes so far end. For example, with first = 300,001
            // and 100 bytes received, the next call must come at offset 300,101.
            contiguous &= offset == first + bytes.size();
            bytes.append(data, size);
            return true;
        };
    }
};

// nginx serving one 1 MiB file, with ranges (the default) or without.
class RangeHost : public ::testing::Test
{
protected:
    // extraConfig is passed to NginxServer with "server". The test without ranges passes
    // "max_ranges 0;", nginx's setting that turns range requests off.
    void serve(const std::string& extraConfig = std::string())
    {
        m_folder.write("pc/Selka/level.zip", m_file);
        m_server = std::make_unique<NginxServer>(m_folder.path(), "server", extraConfig);
        ASSERT_TRUE(m_server->running()) << m_server->errorLog();
    }

    HttpRequest request(const std::string& path = "/pc/Selka/level.zip") const
    {
        HttpRequest r(m_server->url(path));
        r.caFile = testCaFile();
        return r;
    }

    TempGameFolder m_folder;
    const std::string m_file = randomBytes(1024 * 1024 + 7, 11);
    std::unique_ptr<NginxServer> m_server;
};

} // namespace

TEST_F(RangeHost, APartComesWithItsOffsetAndOnlyItsBytesTravel)
{
    serve();
    Received got;
    // This asks for 65,537 bytes from offset 300,001. The inclusive last byte is 300,001 + 65,537
    // - 1 = 365,537, which the access log shows below.
    const RangeFetchResult result = FetchRange(request(), 300'001, 65'537, got.sink());
    ASSERT_TRUE(result.complete) << result.problem;
    EXPECT_FALSE(result.wholeBody);
    EXPECT_EQ(result.response.status, 206);
    EXPECT_EQ(got.first, 300'001u);
    EXPECT_TRUE(got.contiguous);
    EXPECT_EQ(got.bytes, m_file.substr(300'001, 65'537));
    EXPECT_EQ(result.received, 65'537u);

    const std::vector<NginxRequest> log = m_server->accessLog(1);
    ASSERT_EQ(log.size(), 1u) << m_server->accessLogText();
    EXPECT_EQ(log[0].range, "bytes=300001-365537");
    // The log shows that nginx sent only the asked bytes, not the whole file.
    EXPECT_EQ(log[0].bodyBytes, 65'537u);
}

TEST_F(RangeHost, AHostWithoutRangesSendsTheWholeFileAtItsPlaces)
{
    // With max_ranges 0, nginx ignores the Range header and answers 200 with the whole file.
    serve("max_ranges 0;");
    Received got;
    const RangeFetchResult result = FetchRange(request(), 300'001, 65'537, got.sink());
    ASSERT_TRUE(result.complete) << result.problem;
    EXPECT_TRUE(result.wholeBody);
    EXPECT_EQ(result.response.status, 200);
    // With the whole body, the sink sees each byte at its real offset from 0, and wholeBody tells
    // the caller so.
    EXPECT_EQ(got.first, 0u);
    EXPECT_TRUE(got.contiguous);
    EXPECT_EQ(got.bytes, m_file);
}

TEST_F(RangeHost, AnswersThatAreNotTheRangeAskedForAreNotComplete)
{
    serve();
    struct Case
    {
        const char* what;
        std::string path;
        uint64_t offset;
        uint64_t size;
        bool sinkAccepts;
        bool bytesExpected;
    };
    // The file is 1,048,583 bytes, so the first two cases ask for bytes past its end.
    const uint64_t size = m_file.size();
    const std::vector<Case> cases = {
        // The file is shorter than the caller believes: nginx sends what it has.
        {"a range running past the end", "/pc/Selka/level.zip", size - 100, 200, true, false},
        {"a range starting past the end", "/pc/Selka/level.zip", size + 10, 20, true, false},
        {"a missing file", "/pc/Selka/other.zip", 0, 20, true, false},
        {"a sink that refuses the bytes", "/pc/Selka/level.zip", 0, 4096, false, true},
    };
    for (const Case& c : cases) {
        std::string bytes;
        const RangeFetchResult result =
            FetchRange(request(c.path), c.offset, c.size, [&](uint64_t, const char* data, size_t n) {
                bytes.append(data, n);
                return c.sinkAccepts;
            });
        EXPECT_FALSE(result.complete) << c.what;
        EXPECT_FALSE(result.wholeBody) << c.what;
        // Only the refusing sink is expected to see bytes. In the other cases nothing reaches the
        // sink.
        EXPECT_EQ(!bytes.empty(), c.bytesExpected) << c.what << ": " << bytes.size() << " bytes";
        // Every case in which the sink accepted must explain in problem why the result is
        // incomplete.
        EXPECT_FALSE(result.problem.empty() && c.sinkAccepts) << c.what;
    }
}
