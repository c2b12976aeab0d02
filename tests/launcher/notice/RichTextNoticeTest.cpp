// The rich-text notice view (the Windows build's engine) against a real HTTPS server with the
// deployment's private CA: the page and its pictures come through the network layer, bounded in
// size, and nothing is read from the player's disk.
#include "launcher/notice/richtext/RichTextNoticeView.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"

#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Matches the #123456 background that writePage sets, so pixelsOf can count the page's ground.
const QColor kPage(0x12, 0x34, 0x56);
// The fill colour of both saved pictures, so a picture shown whole and unscaled gives exactly 40 ×
// 30 such pixels.
const QColor kPicture(250, 20, 30);

// Pixels of `colour` in the view as the player sees it.
int pixelsOf(QWidget& widget, const QColor& colour)
{
    // The grab renders the widget as it is painted; converting to RGB32 makes each pixel compare
    // exactly against the opaque test colours.
    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixelColor(x, y) == colour;
    return count;
}

class RichTextNoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(kPicture);
        QDir().mkpath(QString::fromStdString(m_site.file("www")));
        ASSERT_TRUE(picture.save(QString::fromStdString(m_site.file("www/pic.png"))));
        ASSERT_TRUE(picture.save(QString::fromStdString(m_site.file("local.png"))));
        m_parent.setGeometry(50, 50, 320, 240);
        m_parent.show();
        // The parent must be shown and exposed before grabs render anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent));
    }

    // A page on a blue ground naming one picture.
    void writePage(const std::string& name, const std::string& picture, size_t padding = 0)
    {
        // The padding sits inside an HTML comment, so it adds bytes without changing what is
        // shown; 8000 dots put big.html over a 4000-byte limit that page.html stays under.
        m_site.write("www/" + name, "<html><body style='background-color:#123456;color:white'>"
                                    "<p>News <a href='https://example.invalid/more'>more</a></p><img src='" +
                                        picture + "' width='40' height='30'><!--" +
                                        std::string(padding, '.') + "--></body></html>");
    }

    // Opens `path` and waits for the outcome.
    RichTextNoticeView* open(NginxServer& server, const std::string& path, const QString& caFile,
                             const NoticePageLimits& limits = NoticePageLimits())
    {
        // The view is parented to m_parent; a caller may still delete it early, as the refusal
        // test does per case.
        auto* view = new RichTextNoticeView(&m_parent, caFile, limits);
        view->setGeometry(10, 10, 300, 200);
        view->Navigate(QString::fromStdString(server.url(path)));
        // Waits up to 20 s for the first finished load, then pauses briefly before any grab.
        EXPECT_TRUE(QTest::qWaitFor([view] { return view->loadsFinished() > 0; }, 20000)) << path;
        QTest::qWait(50);
        return view;
    }

    TempGameFolder m_site;
    QWidget m_parent;
};

} // namespace

TEST_F(RichTextNoticeTest, APageWithItsPictureShowsOverHttpsWithThePrivateCa)
{
    writePage("page.html", "pic.png");
    NginxServer server(m_site.file("www"));
    ASSERT_TRUE(server.running()) << server.errorLog();
    RichTextNoticeView* view = open(server, "/page.html", QString::fromStdString(testCaFile()));
    EXPECT_FALSE(view->errorPageSeen());
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->address().toStdString(), server.url("/page.html"));
    EXPECT_FALSE(view->textView()->verticalScrollBar()->isVisible());
    // More than half of the 300 × 200 view shows the page ground.
    EXPECT_GT(pixelsOf(*view, kPage), 300 * 200 / 2);
    // The whole picture, as the page sizes it.
    EXPECT_EQ(pixelsOf(*view, kPicture), 40 * 30);
    const QImage shot = m_parent.grab().toImage();
    QDir().mkpath(QStringLiteral(SELKA_SCREENSHOT_DIR));
    shot.save(QStringLiteral(SELKA_SCREENSHOT_DIR "/notice-richtext.png"));
}

TEST_F(RichTextNoticeTest, PagesAndPicturesOutsideTheRulesAreRefused)
{
    const std::string localPicture = "file://" + m_site.file("local.png");
    writePage("page.html", "pic.png");
    writePage("big.html", "pic.png", 8000);
    writePage("local.html", localPicture);
    writePage("missing-picture.html", "nothing-here.png");
    m_site.write("www/cell.html", "<html><body><table><tr><td background='pic.png' width='60' height='40'>"
                                  "&nbsp;</td></tr></table></body></html>");
    NginxServer server(m_site.file("www"));
    ASSERT_TRUE(server.running()) << server.errorLog();
    const QString ca = QString::fromStdString(testCaFile());
    NoticePageLimits smallPage;
    smallPage.pageBytes = 4000;
    NoticePageLimits smallPictures;
    smallPictures.pictureBytes = 50;
    NoticePageLimits fewPixels;
    // 40 × 29 is 1160 pixels, one row short of the 40 × 30 picture, so the picture is just over
    // the limit.
    fewPixels.picturePixels = 40 * 29;
    struct Case
    {
        const char* what;
        std::string path;
        QString caFile;
        NoticePageLimits limits;
        bool shown;
        bool picture;
    };
    // An empty caFile leaves only the system's authorities, which do not vouch for the test
    // server. Every case not shown must show the error page instead, and the last case shows that
    // pictures in cell backgrounds load as well.
    const std::vector<Case> cases = {
        {"a host the system's authorities do not vouch for", "/page.html", QString(), {}, false, false},
        {"a missing page", "/none.html", ca, {}, false, false},
        {"a page over the size limit", "/big.html", ca, smallPage, false, false},
        {"a page just under it", "/page.html", ca, smallPage, true, true},
        {"a picture over the size limit", "/page.html", ca, smallPictures, true, false},
        {"a picture of too many pixels", "/page.html", ca, fewPixels, true, false},
        {"a picture from the player's disk", "/local.html", ca, {}, true, false},
        {"a picture the server does not have", "/missing-picture.html", ca, {}, true, false},
        {"a table cell's background picture", "/cell.html", ca, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RichTextNoticeView* view = open(server, c.path, c.caFile, c.limits);
        EXPECT_EQ(view->isVisible(), c.shown);
        EXPECT_EQ(view->errorPageSeen(), !c.shown);
        if (c.shown) {
            EXPECT_EQ(pixelsOf(*view, kPicture) > 0, c.picture);
        }
        // Each view is deleted before the next one opens, so views do not pile up on m_parent.
        delete view;
    }
}
