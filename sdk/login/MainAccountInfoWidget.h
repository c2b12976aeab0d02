// One row of the saved-account drop-down: the account and its last login time, and a button that
// removes the account from the local store.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class MainAccountInfoWidget;
}

class MainAccountInfoWidget : public QWidget
{
    Q_OBJECT

public:
    // `deleted` runs after the account was removed from the store.
    MainAccountInfoWidget(QWidget* parent, const QString& accountText, const QString& timeText,
                          const QString& account, std::function<void()> deleted);
    ~MainAccountInfoWidget() override;

private:
    std::unique_ptr<Ui::MainAccountInfoWidget> m_ui;
    QString m_account;
    std::function<void()> m_deleted;
};
