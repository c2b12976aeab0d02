// The password-recovery choice page, laid over the account login page: back arrow, and three rows
// that open the SMS page, the e-mail page and the customer-service page over it (a new page for
// every press).
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class BaseForgetPassword;
}

class BaseForgetPassword : public QWidget
{
    Q_OBJECT

public:
    explicit BaseForgetPassword(QWidget* parent = nullptr);
    ~BaseForgetPassword() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openPage(QWidget* page);

    std::unique_ptr<Ui::BaseForgetPassword> m_ui;
};

namespace sdk {

// Lays a new choice page over the account login page `accountLoginPage`, its size.
void showRecoveryPages(QWidget* accountLoginPage);

} // namespace sdk
