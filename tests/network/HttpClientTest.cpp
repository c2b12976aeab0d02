// The client's pure parts: URLs built by HttpUrl, names the log relies on, and requests that
// must fail before any connection is made.
#include "network/HttpClient.h"
#include "network/HttpUrl.h"

#include <gtest/gtest.h>

TEST(HttpUrl, BuildsTheFullUrlFromBaseAndParameters)
{
    struct Case
    {
        std::string input;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::string expected;
    };
    // The cases expect the input's own query and surrounding whitespace to be dropped, added
    // parameters sorted by name ("t", "b", "a" comes out as a=1&b=2&t=17), values percent-encoded
    // byte by byte from UTF-8 ("é" becomes %C3%A9) while names are left as written, and a repeated
    // name to keep only its last value.
    const std::vector<Case> cases = {
        {"https://h/pc/v.ver?old=1", {}, "https://h/pc/v.ver"},
        {"https://h/pc/v.ver?old=1", {{"x", "1"}}, "https://h/pc/v.ver?x=1"},
        {"  \thttps://h/a \r\n", {}, "https://h/a"},
        {"https://h/a", {{"t", "17"}, {"b", "2"}, {"a", "1"}}, "https://h/a?a=1&b=2&t=17"},
        {"https://h/a", {{"q", "a b&c=d/é"}}, "https://h/a?q=a%20b%26c%3Dd%2F%C3%A9"},
        {"https://h/a", {{"n m", "v"}}, "https://h/a?n m=v"}, // names are taken as written
        {"https://h/a", {{"k", "old"}, {"k", "new"}}, "https://h/a?k=new"},
    };
    for (const Case& c : cases) {
        HttpUrl url(c.input);
        for (const auto& [name, value] : c.parameters)
            url.addParameter(name, value);
        EXPECT_EQ(url.fullUrl(), c.expected) << c.input;
    }
}

TEST(HttpNames, ResultNamesAndStatusTextsAreTheOnesTheLogShows)
{
    // Values 14, 15 and -1 all expect UNKNOWN_ERROR, so results above and below the named ones
    // share that name.
    const std::vector<std::pair<int, std::string>> results = {
        {0, "BUILDING"},
        {2, "INVALID_URL"},
        {3, "SUCCESS"},
        {7, "ABORTED_BY_CALLBACK"},
        {10, "FAILED_TO_OPEN_OUTPUTFILE"},
        {14, "UNKNOWN_ERROR"},
        {15, "UNKNOWN_ERROR"},
        {-1, "UNKNOWN_ERROR"},
    };
    for (const auto& [value, name] : results)
        EXPECT_EQ(HttpResultName(value), name) << value;

    // Codes missing from the table, such as 299, 509 and 0, give the text "UNKNOWN" rather than a
    // bare number.
    const std::vector<std::pair<int, std::string>> statuses = {
        {200, "200 OK"},           {206, "206 Partial Content"},
        {418, "418 I'm a teapot"}, {511, "511 Network Authentication Required"},
        {299, "UNKNOWN"},          {0, "UNKNOWN"},
        {509, "UNKNOWN"},
    };
    for (const auto& [code, text] : statuses)
        EXPECT_EQ(HttpStatusText(code), text) << code;
}

TEST(HttpClient, RequestsWithoutAHostFailBeforeAnyTransferStarts)
{
    // The abort flag is set first, yet each case must still report INVALID_URL. So the URL check
    // runs before the flag is looked at and before any transfer is counted.
    for (const std::string url : {"", "https:///pc/file.zip", "/pc/file.zip"}) {
        HttpRequest request(url);
        request.abort();
        const HttpResponse response = PerformHttpRequest(request);
        EXPECT_EQ(response.result, HTTP_RESULT_INVALID_URL) << url;
        EXPECT_EQ(response.status, 0);
        // LiveHttpTransfers() staying at 0 shows that the failure came before any transfer was
        // registered.
        EXPECT_EQ(LiveHttpTransfers(), 0);
    }
    // A host header stands in for the URL's host; the empty URL still cannot be fetched.
    HttpRequest request("");
    request.headers["host"] = "localhost";
    EXPECT_EQ(PerformHttpRequest(request).result, HTTP_RESULT_INVALID_URL);
}
