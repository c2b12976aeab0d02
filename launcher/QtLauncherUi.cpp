#include "launcher/QtLauncherUi.h"

#include "launcher/MainDialog.h"
#include "launcher/TolvaneApp.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>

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

void QtLauncherUi::messageBox(const std::string& text, const std::string& caption, MessageBoxOwner owner)
{
    if (recordInsteadOfShowing(text, caption))
        return;
    QWidget* parent = owner == MessageBoxOwner::MainDialog ? m_dialog : nullptr;
    QMessageBox::information(parent, QString::fromLocal8Bit(caption.c_str()),
                             QString::fromLocal8Bit(text.c_str()));
}

void QtLauncherUi::postQuitMessage(int code)
{
    if (!m_quitPending) {
        m_quitPending = true;
        m_quitCode = code;
    }
    // The dialog's modal loop ends on a quit request, as it would on a posted quit message.
    if (m_dialog)
        QMetaObject::invokeMethod(
            m_dialog, [dialog = m_dialog] { dialog->EndDialog(IDCANCEL); }, Qt::QueuedConnection);
}

int QtLauncherUi::runMainDialog(CTolvaneApp& app)
{
    // A quit request posted before the dialog ends its modal loop at once.
    if (m_quitPending)
        return IDCANCEL;
    CMainDialog dialog(app.settings(), app.deployment(), *this);
    if (m_sequenceFactory)
        dialog.setSequence(m_sequenceFactory(dialog));
    m_dialog = &dialog;
    const int result = dialog.DoModal();
    m_dialog = nullptr;
    // The window is gone; what its run still does (stopping an extraction, recording a finished
    // one) happens as the dialog goes, with the launcher marked as ending.
    app.mainWindowClosed();
    return result;
}

void QtLauncherUi::requestClose()
{
    if (m_dialog)
        m_dialog->close();
}
