/*
 * One row of the saved-account list: the constructor fills both labels from the given texts and
 * wires the tool button to remove the stored account, then run the deleted callback.
 */
#include "sdk/login/MainAccountInfoWidget.h"

#include "sdk/core/AccountStore.h"
#include "ui_MainAccountInfoWidget.h"

MainAccountInfoWidget::MainAccountInfoWidget(QWidget* parent, const QString& accountText,
                                             const QString& timeText, const QString& account,
                                             std::function<void()> deleted)
    : QWidget(parent), m_ui(new Ui::MainAccountInfoWidget), m_account(account), m_deleted(std::move(deleted))
{
    m_ui->setupUi(this);
    m_ui->accountLabel->setText(accountText);
    m_ui->timeLabel->setText(timeText);
    connect(m_ui->toolButton, &QToolButton::clicked, this, [this] {
        // The store changes first, so the list rebuilt by the callback no longer holds the
        // account.
        sdk::AccountStore::deleteAccount(m_account);
        // The callback rebuilds the list, which releases this row (deferred by the list view).
        const std::function<void()> deleted = m_deleted;
        // The local copy is called, not the member, so the function object stays alive for the
        // whole call even when the rebuild it starts destroys this row.
        if (deleted)
            deleted();
    });
}

MainAccountInfoWidget::~MainAccountInfoWidget() = default;
