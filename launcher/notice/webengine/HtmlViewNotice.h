// The notice view of the Linux build: the publisher's news page in a browser engine (Qt
// WebEngine), without scroll bars, trusting the deployment's own authorities besides the
// system's.
#pragma once

#include "launcher/notice/NoticeView.h"

class QWebEngineView;

class CHtmlViewNotice : public NoticeView
{
public:
    explicit CHtmlViewNotice(QWidget* parent, const QString& extraCaFile);

    void Navigate(const QString& url) override;
    QString address() const override;

    // Prepares the browser engine before it first starts: its sandbox cannot run as the
    // super-user, so it is switched off then (and only then).
    static void prepareEngine();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineView* m_browser = nullptr;
    QString m_extraCaFile;
};
