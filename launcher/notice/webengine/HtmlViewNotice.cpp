#include "launcher/notice/webengine/HtmlViewNotice.h"

#include "launcher/notice/webengine/ExtraCaTrust.h"
#include "platform/Privileges.h"

#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// A page that accepts a certificate of an unknown authority only when the deployment's own CA
// file vouches for it; every other certificate error keeps the page from loading.
class NoticePage : public QWebEnginePage
{
public:
    NoticePage(QWebEngineProfile* profile, QObject* parent, const QString* caFile)
        : QWebEnginePage(profile, parent), m_caFile(caFile)
    {
    }

protected:
    bool certificateError(const QWebEngineCertificateError& error) override
    {
        return error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
               verifiedByExtraCa(error.certificateChain(), error.url().host(), *m_caFile);
    }

private:
    const QString* m_caFile;
};

} // namespace

CHtmlViewNotice::CHtmlViewNotice(QWidget* parent, const QString& extraCaFile)
    : NoticeView(parent), m_extraCaFile(extraCaFile)
{
    setObjectName(QStringLiteral("notice"));
    m_browser = new QWebEngineView(this);
    m_browser->setContextMenuPolicy(Qt::NoContextMenu);
    // Nothing of the news page needs to survive the run: a profile without storage keeps the
    // launcher from leaving a browser cache in the player's folders.
    auto* profile = new QWebEngineProfile();
    auto* page = new NoticePage(profile, m_browser, &m_extraCaFile);
    // The page must go before its profile: the profile lives as the page's child.
    profile->setParent(page);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    m_browser->setPage(page);
    connect(m_browser, &QWebEngineView::loadFinished, this, [this](bool ok) { pageFinished(ok); });
}

void CHtmlViewNotice::Navigate(const QString& url)
{
    m_browser->load(QUrl(url));
}

QString CHtmlViewNotice::address() const
{
    return m_browser->url().toString();
}

void CHtmlViewNotice::resizeEvent(QResizeEvent* event)
{
    NoticeView::resizeEvent(event);
    m_browser->setGeometry(rect());
}

void CHtmlViewNotice::prepareEngine()
{
    if (platform::runningAsSuperUser() && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
