// New password with an SMS code: address, code (with its send button and countdown), the new password
// twice. Laid over the choice page; success closes both.
#pragma once

#include "sdk/widgets/SendCodeCountdown.h"

#include <QWidget>

#include <memory>

class ForgetPasswordController;

namespace Ui {
class RetrievePasswordWithPhoneView;
}

class RetrievePasswordWithPhoneView : public QWidget
{
    Q_OBJECT

public:
    explicit RetrievePasswordWithPhoneView(QWidget* parent = nullptr);
    ~RetrievePasswordWithPhoneView() override;

    int countdown() const { return m_countdown.value(); }

private:
    ForgetPasswordController* m_controller;
    std::unique_ptr<Ui::RetrievePasswordWithPhoneView> m_ui;
    sdk::SendCodeCountdown m_countdown;
};
