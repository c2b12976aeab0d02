// The boundary between the launcher's window and the engine that shows the publisher's news page.
// The engine lives in a module the launcher loads at run time, after its window has painted, so
// the skin never waits for a browser engine; each platform ships the module that suits it.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <QtPlugin>

// The news page in the skin's notice area. It stays hidden until a page has completely loaded
// without error, so a failed load leaves the skin's background in its place; once an error was
// seen it stays hidden for the rest of the run.
class NoticeView : public QWidget
{
public:
    explicit NoticeView(QWidget* parent) : QWidget(parent) { setVisible(false); }

    // Starts loading `url`; the view shows itself once the page is complete.
    virtual void Navigate(const QString& url) = 0;
    // The address of the page asked for last.
    virtual QString address() const = 0;

    bool errorPageSeen() const { return m_errorPageSeen; }
    // Pages finished so far (successful or not); lets callers wait for an outcome.
    int loadsFinished() const { return m_loadsFinished; }

protected:
    // Every engine reports each finished page here; the rule of when the view shows is this one.
    void pageFinished(bool ok)
    {
        ++m_loadsFinished;
        if (!ok) {
            m_errorPageSeen = true;
            hide();
            return;
        }
        if (!m_errorPageSeen)
            show();
    }

private:
    bool m_errorPageSeen = false;
    int m_loadsFinished = 0;
};

// What the window hands the engine.
struct NoticeViewSettings
{
    QString url;    // the page
    QString caFile; // PEM file of the deployment's own authorities, trusted besides the system's
    QRect area;     // the skin's notice rectangle, in the parent's coordinates
};

// The root object of a notice module.
class NoticeModule
{
public:
    virtual ~NoticeModule() = default;
    // A hidden view, child of `parent`, covering the area and already loading the page.
    virtual NoticeView* createView(QWidget* parent, const NoticeViewSettings& settings) = 0;
};

#define NoticeModule_iid "org.selka.Tolvane.NoticeModule/1"
Q_DECLARE_INTERFACE(NoticeModule, NoticeModule_iid)
