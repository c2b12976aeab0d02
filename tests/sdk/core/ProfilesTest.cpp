// The publishers' addresses and how an installation moves them to another service root.
#include "sdk/core/PublisherProfiles.h"
#include "sdk/core/SdkContext.h"

#include <gtest/gtest.h>

using namespace sdk;

// rebaseUrl swaps the URL's scheme, host and port for the root's. It keeps the original path,
// query and placeholders, and a slash at the end of the root is not doubled before the path.
TEST(Profiles, ServiceRootReplacesSchemeHostAndPortOnly)
{
    struct Case
    {
        QString url, root, expected;
    };
    const std::vector<Case> cases{
        {"https://sdkapi.nimbra.example.com/", "https://127.0.0.1:4443", "https://127.0.0.1:4443/"},
        {"https://www.vq.example.com/vqlogin/images/2155_icon.png", "http://localhost:8080/",
         "http://localhost:8080/vqlogin/images/2155_icon.png"},
        {"https://kefu.example.com/?type=%1&channel_app_id=%2&port=%3&language=cn", "https://127.0.0.1:9",
         "https://127.0.0.1:9/?type=%1&channel_app_id=%2&port=%3&language=cn"},
        {"https://host.example.com", "https://127.0.0.1:9", "https://127.0.0.1:9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rebaseUrl(c.url, c.root), c.expected) << c.url.toStdString();
}

TEST(Profiles, BothPublishersWithTheirPictures)
{
    // With a root given, every address of both profiles is rebased onto it.
    const QList<PublisherProfile> profiles = publisherProfiles("https://127.0.0.1:4443");
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0].name, "vq");
    EXPECT_EQ(profiles[0].iconUrl, "https://127.0.0.1:4443/vqlogin/images/2155_icon.png");
    EXPECT_EQ(profiles[0].logoUrl, "https://127.0.0.1:4443/vqlogin/images/2155_logo.png");
    EXPECT_EQ(profiles[1].name, "nimbra");
    EXPECT_EQ(profiles[1].language, "cn");
    EXPECT_EQ(profiles[1].baseUrl, "https://127.0.0.1:4443/");
    EXPECT_EQ(profiles[1].iconUrl, "https://127.0.0.1:4443/vqlogin/images/pc_icon.png");
    // Without an argument the profiles keep their built-in addresses. These are https, end in a
    // slash, and carry a service page template with three placeholders.
    for (const PublisherProfile& profile : publisherProfiles()) {
        EXPECT_TRUE(profile.baseUrl.startsWith("https://")) << profile.baseUrl.toStdString();
        EXPECT_TRUE(profile.baseUrl.endsWith("/"));
        EXPECT_TRUE(profile.servicePageTemplate.contains("type=%1&channel_app_id=%2&port=%3&language=cn"));
    }
}

TEST(Profiles, UnknownNameKeepsTheProfileAndTakesItsNameAsChannel)
{
    // sdkContext returns shared state, so the test first resets profile to a default one.
    SdkContext& context = sdkContext();
    context.profile = PublisherProfile();
    // An unknown name leaves the profile as it was and sets channel to that profile's name, here
    // empty.
    context.selectProfile("nobody");
    EXPECT_TRUE(context.profile.baseUrl.isEmpty());
    EXPECT_EQ(context.channel, ""); // the name of the (still empty) profile

    context.selectProfile("vq");
    EXPECT_EQ(context.channel, "vq");
    // After a known name has been selected, an unknown one keeps that profile and its channel.
    context.selectProfile("nobody");
    EXPECT_EQ(context.profile.name, "vq");
    EXPECT_EQ(context.channel, "vq");
}
