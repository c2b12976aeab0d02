/*
 * Shows a news page in a rich-text browser, in two fetches on a worker thread. Navigate raises a
 * generation counter and fetches the page. onPage decodes the page and lists the pictures Qt's
 * rich text would ask for, then fetches those. onPictures hands the pictures to PictureBrowser,
 * sets the HTML and reports success. Each fetch first stops and joins the previous worker, and
 * results reach the view's thread only if no newer navigation has begun. A failure of the page
 * itself reports a failed load; pictures that fail are only left out.
 */
#include "launcher/notice/richtext/RichTextNoticeView.h"

#include "network/HttpClient.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QHash>
#include <QImageReader>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>

namespace {

// Only http and https count, so a relative address, whose scheme is empty, fails here too.
bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// A rich-text view that shows only the pictures handed to it: nothing is read from the disk or
// fetched behind our back.
class PictureBrowser : public QTextBrowser
{
public:
    explicit PictureBrowser(QWidget* parent) : QTextBrowser(parent) {}

    // Pictures are keyed by absolute URL; the base is kept so relative names in the HTML resolve
    // to the same keys onPage built.
    void setPage(const QUrl& base, QHash<QUrl, QImage> pictures)
    {
        m_base = base;
        m_pictures = std::move(pictures);
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        // Any resource that is not an image gets an empty value instead of the base class's
        // lookup.
        if (type != QTextDocument::ImageResource)
            return QVariant();
        // A name relative to the page resolves against m_base exactly as onPage resolved it, so
        // both sides agree on the key.
        const QImage picture = m_pictures.value(m_base.resolved(name));
        if (!picture.isNull())
            return picture;
        // A picture that could not be had takes no room rather than showing a broken-file icon.
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }

private:
    QUrl m_base;
    QHash<QUrl, QImage> m_pictures;
};

} // namespace

RichTextNoticeView::RichTextNoticeView(QWidget* parent, const QString& extraCaFile,
                                       const NoticePageLimits& limits)
    : NoticeView(parent), m_caFile(extraCaFile.toLocal8Bit().toStdString()), m_limits(limits)
{
    setObjectName(QStringLiteral("notice"));
    // The browser is a child widget, so Qt deletes it with the view; m_text is only a plain
    // pointer to it.
    auto* text = new PictureBrowser(this);
    m_text = text;
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setContextMenuPolicy(Qt::NoContextMenu);
    // A link leaves the launcher: the player's browser shows it, the notice area keeps the news.
    m_text->setOpenLinks(false);
    connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // Links are resolved against the current page, so a relative link opens the full address;
        // anything that is not http or https is ignored.
        const QUrl target = m_url.resolved(link);
        if (isWebAddress(target))
            QDesktopServices::openUrl(target);
    });
}

RichTextNoticeView::~RichTextNoticeView()
{
    // The worker captures this, so it must be stopped and joined before the members it uses are
    // destroyed.
    stopFetching();
}

void RichTextNoticeView::resizeEvent(QResizeEvent* event)
{
    NoticeView::resizeEvent(event);
    m_text->setGeometry(rect());
}

void RichTextNoticeView::Navigate(const QString& url)
{
    // Raising the generation first makes any result still queued from an earlier navigation drop
    // itself when it arrives.
    ++m_generation;
    m_url = QUrl(url);
    if (!isWebAddress(m_url)) {
        // A non-web address also ends network work still running for the previous page.
        stopFetching();
        pageFinished(false);
        return;
    }
    fetch({m_url.toString().toStdString()}, m_limits.pageBytes,
          [this](std::vector<Fetched> page) { onPage(std::move(page)); });
}

void RichTextNoticeView::onPage(std::vector<Fetched> page)
{
    // page holds one entry per requested URL; an empty vector or a failed fetch counts as a failed
    // load.
    if (page.empty() || !page.front().ok) {
        pageFinished(false);
        return;
    }
    const QByteArray& bytes = page.front().body;
    // The charset comes from the page's byte-order mark or meta tag, falling back to UTF-8.
    const QString html = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("UTF-8"))->toUnicode(bytes);
    // The pictures the page names, in <img> and as backgrounds, as Qt's rich text reads it.
    QTextDocument scratch;
    // This document only parses the HTML to list its formats; each image format or background
    // names one picture.
    scratch.setHtml(html);
    std::vector<QUrl> names;
    std::vector<std::string> urls;
    for (const QTextFormat& format : scratch.allFormats()) {
        QString name;
        if (format.isImageFormat())
            name = format.toImageFormat().name();
        else if (format.hasProperty(QTextFormat::BackgroundImageUrl))
            name = format.stringProperty(QTextFormat::BackgroundImageUrl);
        const QUrl picture = m_url.resolved(QUrl(name));
        // Empty names, non-web addresses and duplicates are skipped before the cap is checked, so
        // they use up none of the m_limits.pictures places; with 32, the 33rd distinct picture
        // ends the loop.
        if (name.isEmpty() || !isWebAddress(picture) ||
            std::find(names.begin(), names.end(), picture) != names.end())
            continue;
        if (static_cast<int>(names.size()) == m_limits.pictures)
            break;
        names.push_back(picture);
        urls.push_back(picture.toString().toStdString());
    }
    // html and names are captured by value because the completion runs after this call returns;
    // names and urls stay index-aligned, which onPictures relies on.
    fetch(std::move(urls), m_limits.pictureBytes, [this, html, names](std::vector<Fetched> pictures) {
        onPictures(html, names, std::move(pictures));
    });
}

void RichTextNoticeView::onPictures(const QString& html, const std::vector<QUrl>& names,
                                    std::vector<Fetched> pictures)
{
    QHash<QUrl, QImage> images;
    // Pairs each name with the result at the same index; a failed or undecodable picture leaves an
    // empty image, shown as the transparent placeholder.
    for (size_t i = 0; i < names.size() && i < pictures.size(); ++i) {
        if (pictures[i].ok)
            images.insert(names[i], decodePicture(pictures[i].body));
    }
    // The pictures are in place before setHtml, so the layout it triggers finds them.
    static_cast<PictureBrowser*>(m_text)->setPage(m_url, std::move(images));
    m_text->setHtml(html);
    pageFinished(true);
}

QImage RichTextNoticeView::decodePicture(const QByteArray& data) const
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header alone, so an oversized picture is refused before any pixels
    // are unpacked; 5000 by 5000 gives 25,000,000, above the default 16,777,216. The 64-bit
    // product cannot overflow.
    const QSize size = reader.size();
    // The bytes are bounded, the pixels they unpack to must be too.
    if (!size.isValid() || int64_t(size.width()) * size.height() > m_limits.picturePixels)
        return QImage();
    return reader.read();
}

void RichTextNoticeView::stopFetching()
{
    // Sets the flag the worker checks between requests and in each transfer's progress callback,
    // then waits for the worker to end.
    if (m_stop)
        *m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

void RichTextNoticeView::fetch(std::vector<std::string> urls, int64_t maxBytes, Completion done)
{
    // Only one worker exists at a time: assigning a new thread over a joinable std::thread would
    // terminate the program, so the old one is joined first.
    stopFetching();
    // Each fetch gets a fresh flag; the old worker keeps its own copy of the old one.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    const unsigned generation = m_generation;
    m_worker = std::thread([this, urls = std::move(urls), maxBytes, done = std::move(done), stop = m_stop,
                            caFile = m_caFile, generation]() mutable {
        std::vector<Fetched> results;
        for (const std::string& url : urls) {
            // A stop between requests abandons the whole batch, and done is never called.
            if (*stop)
                return;
            HttpRequest request(url);
            request.caFile = caFile;
            request.connectTimeoutMs = 10000;
            request.timeoutMs = 30000;
            request.maxRedirects = 5;
            // Returning false from progress aborts the transfer, so a stop also cuts short a
            // request in flight.
            request.progress = [&stop](int64_t, int64_t, int64_t, int64_t) { return !*stop; };
            // A picture over its cap is refused by the network layer's count of its decoded bytes.
            request.maxBodyBytes = static_cast<uint64_t>(std::max<int64_t>(maxBytes, 1));
            HttpResponse response = PerformHttpRequest(request);
            Fetched fetched;
            // Only status 200 counts; any other status leaves ok false and the body empty.
            fetched.ok = response.result == HTTP_RESULT_SUCCESS && response.status == 200;
            if (fetched.ok)
                fetched.body = QByteArray::fromStdString(response.body);
            results.push_back(std::move(fetched));
        }
        if (*stop)
            return;
        // The completion is queued to the view's thread; the generation check there drops results
        // of a navigation that has since been replaced.
        QMetaObject::invokeMethod(
            this,
            [this, generation, done = std::move(done), results = std::move(results)]() mutable {
                if (generation == m_generation)
                    done(std::move(results));
            },
            Qt::QueuedConnection);
    });
}
