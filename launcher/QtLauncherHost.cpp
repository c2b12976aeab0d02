#include "QtLauncherHost.h"

#include "LauncherLog.h"
#include "PatchState.h"
#include "TolvaneApp.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace {

// Automated runs (tests, the headless demo) set TOLVANE_MESSAGEBOX_LOG: each box is appended
// there as "caption<TAB>text" instead of waiting for a click that nobody will give.
bool recordInsteadOfShowing(const std::string& text, const std::string& caption)
{
    const QByteArray path = qgetenv("TOLVANE_MESSAGEBOX_LOG");
    if (path.isEmpty())
        return false;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append))
        file.write(QByteArray::fromStdString(caption + "\t" + text + "\n"));
    return true;
}

} // namespace

void QtLauncherHost::messageBox(const std::string& text, const std::string& caption, MessageBoxOwner owner)
{
    if (recordInsteadOfShowing(text, caption))
        return;
    QWidget* parent = owner == MessageBoxOwner::MainDialog ? QApplication::activeWindow() : nullptr;
    QMessageBox::information(parent, QString::fromLocal8Bit(caption.c_str()),
                             QString::fromLocal8Bit(text.c_str()));
}

void QtLauncherHost::postQuitMessage(int code)
{
    if (!m_quitPending) {
        m_quitPending = true;
        m_quitCode = code;
    }
}

int QtLauncherHost::runMainDialog(CTolvaneApp&)
{
    // A quit request posted before the dialog ends its modal loop at once.
    if (m_quitPending)
        return IDCANCEL;
    WriteLauncherLog("Start-up done at version %s; this build has no main dialog, stopping here\n",
                     patchState().installedVersion);
    return IDCANCEL;
}
