// The module's root object: Qt's plug-in loader finds it by the interface it declares.
#include "launcher/notice/NoticeView.h"
#include "launcher/notice/webengine/HtmlViewNotice.h"

#include <QObject>

class WebEngineNoticeModule : public QObject, public NoticeModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NoticeModule_iid)
    Q_INTERFACES(NoticeModule)

public:
    NoticeView* createView(QWidget* parent, const NoticeViewSettings& settings) override
    {
        CHtmlViewNotice::prepareEngine();
        auto* view = new CHtmlViewNotice(parent, settings.caFile);
        view->setGeometry(settings.area);
        view->Navigate(settings.url);
        return view;
    }
};

#include "WebEngineNoticeModule.moc"
