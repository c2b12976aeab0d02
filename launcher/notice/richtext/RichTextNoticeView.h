// The notice view of the Windows build, where there is no browser engine: the news page in Qt's
// rich-text view (the HTML subset docs/notice-page.md lists, no scripts). The page and its
// pictures come through the launcher's network layer, with the deployment's trust and bounded
// sizes; Qt's own network code is never used. Links open in the player's web browser.
#pragma once

#include "launcher/notice/NoticeView.h"

#include <QByteArray>
#include <QImage>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QTextBrowser;

// What a page may weigh: larger pages fail, larger pictures are left out.
struct NoticePageLimits
{
    int64_t pageBytes = 512 * 1024;
    int64_t pictureBytes = 2 * 1024 * 1024;
    int pictures = 32;                   // further pictures are left out
    int64_t picturePixels = 4096 * 4096; // a picture's decoded size, width times height
};

class RichTextNoticeView : public NoticeView
{
public:
    RichTextNoticeView(QWidget* parent, const QString& extraCaFile,
                       const NoticePageLimits& limits = NoticePageLimits());
    ~RichTextNoticeView() override;

    void Navigate(const QString& url) override;
    QString address() const override { return m_url.toString(); }

    // The rich-text view itself, for callers that inspect the shown page.
    QTextBrowser* textView() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Fetched
    {
        bool ok = false;
        QByteArray body;
    };
    using Completion = std::function<void(std::vector<Fetched>)>;

    // Fetches `urls` one after the other on a worker thread, each up to `maxBytes`; `done` runs
    // on the view's thread unless another navigation or the view's end came first.
    void fetch(std::vector<std::string> urls, int64_t maxBytes, Completion done);
    void stopFetching();
    void onPage(std::vector<Fetched> page);
    void onPictures(const QString& html, const std::vector<QUrl>& names, std::vector<Fetched> pictures);
    QImage decodePicture(const QByteArray& data) const;

    QTextBrowser* m_text = nullptr;
    std::string m_caFile;
    NoticePageLimits m_limits;
    QUrl m_url;
    unsigned m_generation = 0;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
