#include "console/VendorLink.h"
#include "tests/console/PageFiles.h"

#include <gtest/gtest.h>

namespace brindle::test
{

TEST (VendorLink, OnlyTheVendorsOwnSitesOpen)
{
    struct Case { const char* url; bool opens; };
    const Case cases[] = {
        { "https://vb-audio.com/Cable/", true },
        { "http://www.vb-audio.com", true },
        { "HTTPS://VB-AUDIO.COM/Cable/index.htm", true },
        { "https://existential.audio/blackhole/", true },
        { "https://www.existential.audio:443/blackhole/?a=1#b", true },
        { "https://vb-audio.com?x", true },
        { "https://vb-audio.com#x", true },
        { "https://vb-audio.com:443@evil.example/", false },     // user information
        { "https://user@vb-audio.com/", false },
        { "https://vb-audio.com.evil.example/", false },
        { "https://evil.example/vb-audio.com", false },
        { "https://vb-audio.com:/", false },                     // a colon without a port
        { "https://vb-audio.com:123456/", false },
        { "https://vb-audio.com:44a/", false },
        { "https://vb-audio.com\\@evil.example/", false },
        { "https://vb-audio.com /", false },
        { "https://vb-audio.com\t/", false },
        { "https://vb-aud\xc4\xb0o.com/", false },                 // a dotted capital I for the i
        { "file://vb-audio.com/etc/passwd", false },
        { "javascript://vb-audio.com/%0aalert(1)", false },
        { "ftp://vb-audio.com/", false },
        { "vb-audio.com/Cable/", false },                         // no scheme
        { " https://vb-audio.com/", false },                      // a leading blank
        { "https:vb-audio.com", false },
        { "https://", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAllowedVendorLink (juce::String::fromUTF8 (c.url)), c.opens) << c.url;
}

// The page's setup card asks the host to open its driver's download page; an address the host
// refuses would leave the button doing nothing.
TEST (VendorLink, TheConsolePagesDownloadPageOpens)
{
    const auto page = juce::String::fromUTF8 (sourceBytesOf ("plugin.js").c_str());
    const auto setup = page.fromFirstOccurrenceOf ("const SOURCE_SETUP", false, false);
    ASSERT_TRUE (setup.isNotEmpty()) << "plugin.js has no SOURCE_SETUP";

    const auto url = setup.fromFirstOccurrenceOf ("url: '", false, false).upToFirstOccurrenceOf ("'", false, false);
    EXPECT_TRUE (url.endsWith ("/Cable/")) << url;
    EXPECT_TRUE (isAllowedVendorLink (url)) << url;
}

} // namespace brindle::test
