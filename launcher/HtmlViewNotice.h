// The publisher's news page inside the launcher window. The view stays hidden until a page has
// completely loaded without error, so a failed load leaves the skin's background in its place;
// once an error page was seen it stays hidden for the rest of the run. No scroll bars.
#pragma once

#include <QWebEngineView>

class QWebEngineProfile;

class CHtmlViewNotice : public QWebEngineView
{
public:
    explicit CHtmlViewNotice(QWidget* parent = nullptr);

    // Starts loading `url`; the view shows itself once the page is complete.
    void Navigate(const QString& url);
    // A PEM file of certificate authorities trusted for the notice page besides the system's.
    void setExtraCaFile(const QString& caFile) { m_extraCaFile = caFile; }

    bool errorPageSeen() const { return m_errorPageSeen; }
    // Pages finished so far (successful or not); lets callers wait for an outcome.
    int loadsFinished() const { return m_loadsFinished; }

    // Prepares the browser engine before the application object exists: its sandbox cannot run
    // as the super-user, so it is switched off then (and only then).
    static void prepareEngine();

private:
    void onLoadFinished(bool ok);

    QWebEngineProfile* m_profile = nullptr;
    QString m_extraCaFile;
    bool m_errorPageSeen = false;
    int m_loadsFinished = 0;
};
