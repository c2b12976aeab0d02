/*
 * Keeps the agreement tick in m_accepted, false at start and flipped by each click on the check
 * button, which swaps its picture between checked and unchecked. Login actions call checkAccepted,
 * which toasts and refuses while unticked. The two link buttons open the address held in the SDK
 * context at the moment of the click.
 */
#include "sdk/login/AgreementWidget.h"

#include "sdk/core/SdkContext.h"
#include "sdk/widgets/SdkLook.h"
#include "sdk/widgets/ToastAnimation.h"
#include "ui_AgreementWidget.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

void openAddress(const QString& address)
{
    // Leniently parsed; an empty or unusable address opens nothing and says nothing.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace

AgreementWidget::AgreementWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui::AgreementWidget)
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    connect(m_ui->checkButton, &QToolButton::clicked, this, &AgreementWidget::toggle);
    connect(m_ui->userAgreementButton, &QPushButton::clicked, this,
            [] { openAddress(sdk::sdkContext().agreementUrl); });
    connect(m_ui->policyAgreementButton, &QPushButton::clicked, this,
            [] { openAddress(sdk::sdkContext().policyUrl); });
}

AgreementWidget::~AgreementWidget() = default;

bool AgreementWidget::checkAccepted(QWidget* toastParent)
{
    if (m_accepted)
        return true;
    ToastAnimation::showTip(QStringLiteral("请勾选同意框"), toastParent);
    return false;
}

void AgreementWidget::toggle()
{
    // The style is set from the flag right after it flips, so picture and state stay in step.
    m_accepted = !m_accepted;
    m_ui->checkButton->setStyleSheet(
        m_accepted ? QStringLiteral("border-image: url(:/new/image/checked_icon.png);")
                   : QStringLiteral("border-image: url(:/new/image/uncheck_icon.png);"));
}
