#include "launcher/HtmlViewNotice.h"

#include "launcher/ExtraCaTrust.h"
#include "platform/Privileges.h"

#include <QCoreApplication>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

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

CHtmlViewNotice::CHtmlViewNotice(QWidget* parent) : QWebEngineView(parent)
{
    setVisible(false);
    setObjectName(QStringLiteral("notice"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // Nothing of the news page needs to survive the run: a profile without storage keeps the
    // launcher from leaving a browser cache in the player's folders.
    m_profile = new QWebEngineProfile();
    auto* page = new NoticePage(m_profile, this, &m_extraCaFile);
    // The page must go before its profile: the profile lives as the page's child.
    m_profile->setParent(page);
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    setPage(page);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) { onLoadFinished(ok); });
}

void CHtmlViewNotice::Navigate(const QString& url)
{
    load(QUrl(url));
}

void CHtmlViewNotice::onLoadFinished(bool ok)
{
    ++m_loadsFinished;
    if (!ok) {
        // The engine is showing its own error page: the skin underneath looks better.
        m_errorPageSeen = true;
        hide();
        return;
    }
    if (!m_errorPageSeen)
        show();
}

void CHtmlViewNotice::prepareEngine()
{
    if (platform::runningAsSuperUser() && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
