#include "sdk/payment/PayDialog.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"
#include "sdk/payment/PayController.h"
#include "sdk/widgets/ToastAnimation.h"
#include "sdk/widgets/WindowGuard.h"
#include "ui_PayDialog.h"

#include <QCloseEvent>
#include <QDebug>
#include <QImage>
#include <QPixmap>

namespace {

QString instruction(const sdk::PayWay& way)
{
    return QStringLiteral("请使用") + way.name + QStringLiteral("扫码支付");
}

QString switchText(const sdk::PayWay& way)
{
    return QStringLiteral("切换") + way.name + QStringLiteral("扫码");
}

} // namespace

const QString PayDialog::kImageFailedText = QStringLiteral("二维码加载失败，请切换支付方式重试");
const QString PayDialog::kImageFailedOneWayText = QStringLiteral("二维码加载失败，请关闭后重新支付");

PayDialog::PayDialog(const sdk::WindowPlace& place, const QString& orderId)
    : OverlayWindow(place.hostWidget), m_ui(std::make_unique<Ui::PayDialog>()), m_orderId(orderId),
      m_pollTimer(this)
{
    // A copy: later changes of the configuration do not reach an open window.
    const QList<sdk::PayWay> ways = sdk::sdkContext().loginConfig.payWays;
    // The code is asked for before the window is built and shown: the reply comes in a later pass
    // of the event loop, and the request travels while the window is made.
    if (!ways.isEmpty())
        requestQrCode(ways[0].id);
    m_ui->setupUi(this);
    placeOverGame(place, 400);
    // The follower sizes the window from the game window; this window keeps its fixed size.
    setFixedSize(400, 400);
    connect(m_ui->closeButton, &QToolButton::clicked, this, &QWidget::close);

    if (ways.isEmpty()) {
        // Nothing to pay with (the configuration request failed): no code to ask for.
        m_ui->label->setText(QStringLiteral("暂无可用的支付方式"));
        m_ui->checkBtn->hide();
    } else {
        m_ui->label->setText(instruction(ways[0]));
        m_oneWay = ways.size() == 1;
        if (m_oneWay)
            m_ui->checkBtn->hide();
        else
            m_ui->checkBtn->setText(switchText(ways[1]));
        connect(m_ui->checkBtn, &QPushButton::clicked, this, [this, ways] { switchWay(ways); });
    }

    // Started again by each answer: one check out at a time, the period counted from the answer.
    m_pollTimer.setInterval(kPollMs);
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &sdk::SdkTimer::timeout, this, &PayDialog::checkStatus);
    m_pollTimer.start();
}

PayDialog::~PayDialog() = default;

void PayDialog::requestQrCode(const QString& type)
{
    m_selectedType = type;
    sdk::HttpUtils& client = sdk::HttpUtils::instance();
    const QVariantMap fields{{"app_id", client.common("app_id")}, {"order_id", m_orderId}, {"type", type}};
    client.post(fields, "pay/QrCodePay", sdk::whileAlive(this, [this, type](const QJsonObject& reply) {
                    // The player switched on meanwhile: this code would sit under the other way's
                    // name.
                    if (closed() || type != m_selectedType)
                        return;
                    const sdk::QrCodePayData code = sdk::QrCodePayData::fromReply(reply);
                    if (!code.success) {
                        showQrFailure();
                        return;
                    }
                    sdk::HttpUtils& http = sdk::HttpUtils::instance();
                    // Bound to this window: a download that ends after the window was deleted is
                    // dropped.
                    http.getPicture(QUrl(code.qrcodeUrl), this,
                                    [this, type](const sdk::TransportResult& picture) {
                                        if (type == m_selectedType)
                                            showQrCode(picture);
                                    });
                }));
}

void PayDialog::showQrFailure()
{
    m_ui->imagelabel->setPixmap(QPixmap());
    // With one way there is nothing to switch to: a new payment asks for a new code.
    m_ui->imagelabel->setText(m_oneWay ? kImageFailedOneWayText : kImageFailedText);
}

void PayDialog::showQrCode(const sdk::TransportResult& picture)
{
    QImage image;
    if (picture.succeeded())
        image.loadFromData(picture.body);
    if (image.isNull()) {
        qDebug().noquote() << "QR code picture not loaded:" << picture.url << picture.errorText();
        showQrFailure();
        return;
    }
    m_ui->imagelabel->setText(QString());
    m_ui->imagelabel->setPixmap(QPixmap::fromImage(
        image.scaled(m_ui->imagelabel->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void PayDialog::switchWay(const QList<sdk::PayWay>& ways)
{
    // The code on show belongs to the way the label no longer names.
    m_ui->imagelabel->setPixmap(QPixmap());
    m_ui->imagelabel->setText(QString());
    if (m_ui->label->text() == instruction(ways[0])) {
        m_ui->label->setText(instruction(ways[1]));
        m_ui->checkBtn->setText(switchText(ways[0]));
        requestQrCode(ways[1].id);
    } else {
        m_ui->label->setText(instruction(ways[0]));
        m_ui->checkBtn->setText(switchText(ways[1]));
        requestQrCode(ways[0].id);
    }
}

void PayDialog::checkStatus()
{
    if (closed())
        return;
    sdk::HttpUtils& client = sdk::HttpUtils::instance();
    const QVariantMap fields{{"app_id", client.common("app_id")}, {"order_id", m_orderId}};
    client.post(fields, "pay/unifiedCheck", sdk::whileAlive(this, [this](const QJsonObject& reply) {
                    // The player closed the window while the check was out: no toast after that.
                    if (closed())
                        return;
                    if (!sdk::isPaidReply(reply)) {
                        m_pollTimer.start();
                        return;
                    }
                    ToastAnimation::showTip(QStringLiteral("支付成功"), this);
                    close();
                }));
}

void PayDialog::closeEvent(QCloseEvent* event)
{
    if (closed())
        return;
    m_pollTimer.stop();
    OverlayWindow::closeEvent(event);
    if (QWidget* host = parentWidget())
        host->close();
}
