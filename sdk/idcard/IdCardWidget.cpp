/*
 * Builds the real-name form over the game window and posts its two fields to the service's
 * "user/identity" endpoint. The constructor sizes the logo strip and wires each clear button to
 * its field and the submit button to verify. verify refuses empty fields, then sends the app id,
 * identity number, name and the session's access token. The reply handler is wrapped by
 * m_verifyRequest, so a second click while a request is out does nothing. On an accepted reply it
 * toasts, closes the window and runs the completion handed to the constructor.
 */
#include "sdk/idcard/IdCardWidget.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"
#include "sdk/widgets/PublisherLogo.h"
#include "sdk/widgets/ToastAnimation.h"
#include "sdk/widgets/WindowGuard.h"
#include "ui_IdCardWidget.h"

IdCardWidget::IdCardWidget(const sdk::WindowPlace& place, std::function<void()> verified)
    : m_ui(std::make_unique<Ui::IdCardWidget>()), m_verified(std::move(verified))
{
    m_ui->setupUi(this);
    placeOverGame(place, 320);

    // The strip is 15.6 % of the window height, truncated: a 500 px high window gives a 78 px
    // strip.
    const QSize bar(width(), static_cast<int>(0.156 * height()));
    m_ui->widget->setMaximumSize(bar);
    m_ui->widget->resize(bar);
    sdk::showPublisherLogo(m_ui->leftImageLabel);

    // Both clear buttons start hidden and show only while their field holds text.
    m_ui->nameClaer->hide();
    m_ui->idClear->hide();
    connect(m_ui->nameEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ui->nameClaer->setVisible(!text.isEmpty()); });
    connect(m_ui->idEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ui->idClear->setVisible(!text.isEmpty()); });
    connect(m_ui->nameClaer, &QPushButton::clicked, m_ui->nameEdit, &QLineEdit::clear);
    connect(m_ui->idClear, &QPushButton::clicked, m_ui->idEdit, &QLineEdit::clear);
    connect(m_ui->pushButton, &QPushButton::clicked, this, &IdCardWidget::verify);
}

IdCardWidget::~IdCardWidget() = default;

void IdCardWidget::verify()
{
    // The two refusals are placed over the host widget's parent (the game side), as the window
    // itself may be about to go.
    if (m_verifyRequest.isOut())
        return;
    QWidget* host = parentWidget();
    // With no host widget the toast parent is null.
    QWidget* toastParent = host ? host->parentWidget() : nullptr;
    if (m_ui->nameEdit->text().isEmpty()) {
        ToastAnimation::showTip(QStringLiteral("请输入姓名"), toastParent);
        return;
    }
    if (m_ui->idEdit->text().isEmpty()) {
        ToastAnimation::showTip(QStringLiteral("请输入身份证号码"), toastParent);
        return;
    }
    sdk::HttpUtils& client = sdk::HttpUtils::instance();
    const QVariantMap fields{{"app_id", client.common("app_id")},
                             {"identity", m_ui->idEdit->text()},
                             {"name", m_ui->nameEdit->text()},
                             {"access_token", sdk::sdkContext().session.access_token}};
    // m_verifyRequest.start wraps the handler; isOut above reports on this same request.
    client.post(fields, "user/identity", m_verifyRequest.start(this, [this](const QJsonObject& reply) {
        // The window was closed from outside: the verification is not announced.
        if (closed())
            return;
        const sdk::CommonData result = sdk::CommonData::fromReply(reply);
        if (!result.success) {
            ToastAnimation::showTip(result.msg, this);
            return;
        }
        ToastAnimation::showTip(QStringLiteral("实名成功"), this);
        // The window is closed before the completion runs; a null completion is skipped.
        close();
        if (m_verified)
            m_verified();
    }));
}
