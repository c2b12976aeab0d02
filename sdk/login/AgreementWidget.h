// The row "我已阅读并同意《用户协议》和《隐私协议》" with a check box of its own drawing. The login,
// quick-login, phone-login and registration actions ask it first; its links open the agreement
// documents in the system's browser. Every page has its own, unticked at start.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class AgreementWidget;
}

class AgreementWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AgreementWidget(QWidget* parent = nullptr);
    ~AgreementWidget() override;

    // True when ticked; otherwise shows "请勾选同意框" as a toast over `toastParent`.
    bool checkAccepted(QWidget* toastParent);
    bool accepted() const { return m_accepted; }

private:
    void toggle();

    std::unique_ptr<Ui::AgreementWidget> m_ui;
    bool m_accepted = false;
};
