/*
 * The recovery choice page watches its three rows through an event filter on itself instead of
 * click signals; a mouse press on a row lays a new child page of the choice page's current size
 * over it, and the back button closes the page. showRecoveryPages creates the choice page over the
 * account login page.
 */
#include "sdk/recovery/BaseForgetPassword.h"

#include "sdk/recovery/CustomeServiceView.h"
#include "sdk/recovery/RetrievePasswordWithEmailView.h"
#include "sdk/recovery/RetrievePasswordWithPhoneView.h"
#include "sdk/widgets/SdkLook.h"
#include "ui_BaseForgetPassword.h"

#include <QEvent>

BaseForgetPassword::BaseForgetPassword(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::BaseForgetPassword>())
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    m_ui->phoneBtn->installEventFilter(this);
    m_ui->emailBtn->installEventFilter(this);
    m_ui->serviceBtn->installEventFilter(this);
    connect(m_ui->backBtn, &QPushButton::clicked, this, &QWidget::close);
}

BaseForgetPassword::~BaseForgetPassword() = default;

bool BaseForgetPassword::eventFilter(QObject* watched, QEvent* event)
{
    const bool row = watched == m_ui->phoneBtn || watched == m_ui->emailBtn || watched == m_ui->serviceBtn;
    if (!row)
        return QWidget::eventFilter(watched, event);
    // Other events on the rows go to the buttons unfiltered; a press is consumed, so the button
    // never sees it.
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    if (watched == m_ui->phoneBtn)
        openPage(new RetrievePasswordWithPhoneView(this));
    else if (watched == m_ui->emailBtn)
        openPage(new RetrievePasswordWithEmailView(this));
    else
        openPage(new CustomeServiceView(this));
    return true;
}

void BaseForgetPassword::openPage(QWidget* page)
{
    // Sized once at opening; a later resize of the choice page does not reach it.
    page->resize(width(), height());
    page->show();
}

namespace sdk {

void showRecoveryPages(QWidget* accountLoginPage)
{
    auto* page = new BaseForgetPassword(accountLoginPage);
    // Without a login page the choice page keeps its own size and, having no parent, shows as a
    // window of its own.
    if (accountLoginPage)
        page->resize(accountLoginPage->size());
    page->show();
}

} // namespace sdk
