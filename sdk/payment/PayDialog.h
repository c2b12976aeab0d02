// The QR-code payment window: the code of the first payment way of the login configuration (the
// second way one click away), a status check 4 s after the window opened and 4 s after each answer
// (one at a time, so a stalling service is not asked again and again), and the toast "支付成功" and
// closing once the order is paid. Only the code of the way on show is shown: a code, or its
// failure, that comes for a way no longer selected is dropped. Closing by its button abandons the
// payment silently. The window stays a hidden child of the host widget after it closed; polling
// ends with the close and a status answer that comes later is dropped.
#pragma once

#include "sdk/core/SdkRecords.h"
#include "sdk/core/SdkTimer.h"
#include "sdk/widgets/OverlayWindow.h"

#include <QList>
#include <QString>

#include <memory>

namespace sdk {
struct TransportResult;
}

namespace Ui {
class PayDialog;
}

class PayDialog : public sdk::OverlayWindow
{
    Q_OBJECT

public:
    static constexpr int kPollMs = 4000;
    // Shown in the picture's place when the QR code cannot be had (its request or its picture
    // failed): with several payment ways (switching brings a new code), and with one.
    static const QString kImageFailedText;
    static const QString kImageFailedOneWayText;

    // Builds the window into the host's layout, places it over the game window and asks for the QR
    // code of the first payment way. The caller shows it.
    PayDialog(const sdk::WindowPlace& place, const QString& orderId);
    ~PayDialog() override;

    const QString& orderId() const { return m_orderId; }
    bool isOpen() const { return !closed(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestQrCode(const QString& type);
    void showQrCode(const sdk::TransportResult& picture);
    void showQrFailure();
    void switchWay(const QList<sdk::PayWay>& ways);
    void checkStatus();

    std::unique_ptr<Ui::PayDialog> m_ui;
    QString m_orderId;
    sdk::SdkTimer m_pollTimer;
    bool m_oneWay = false;  // no other payment way to switch to
    QString m_selectedType; // id of the payment way on show
};
