/*
 * Runs the account page of the login window: validated name and password fields, a drop-down of
 * saved password accounts, and the login, quick-login, register and recovery buttons. Both login
 * paths need the enclosing BaseLoginDialog, which allows one login at a time, and a ticked
 * agreement box. The request goes through LoginController with a completion from startLogin, and
 * finishLogin either announces the login through the hooks or toasts the failure. Drop-down rows
 * match m_listedAccounts by index, and refreshAccountList rebuilds both together.
 */
#include "sdk/login/AccountLoginWidget.h"

#include "sdk/login/AccountRegisterWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "sdk/login/MainAccountInfoWidget.h"
#include "sdk/widgets/FieldButtons.h"
#include "sdk/widgets/SdkLook.h"
#include "sdk/widgets/ToastAnimation.h"
#include "sdk/widgets/WindowGuard.h"
#include "ui_AccountLoginWidget.h"

#include <QDateTime>
#include <QDebug>
#include <QListWidget>
#include <QRegularExpressionValidator>

using sdk::CommonData;

AccountLoginWidget::AccountLoginWidget(QWidget* parent, sdk::LoginHooks hooks)
    : QWidget(parent), m_ui(new Ui::AccountLoginWidget), m_controller(new LoginController(this)),
      m_hooks(std::move(hooks))
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    // Names are at most 20 ASCII letters or digits; passwords 6 to 20 characters of any kind. Text
    // under 6 is only intermediate to the validator, so typing is not blocked.
    m_ui->accountEidt->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9a-zA-Z]{0,20}$")), this));
    m_ui->passwordEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^.{6,20}$")), this));

    m_dropDown = new QListWidget(this);
    m_dropDown->setObjectName(QStringLiteral("accountList"));
    // 33 px from the left at 35 % of the page height, 150 px tall: a 400 px high page puts its top
    // at y 140.
    m_dropDown->setGeometry(33, static_cast<int>(height() * 0.35), width() - 30, 150);
    m_dropDown->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dropDown->setStyleSheet(QStringLiteral("background-color:#F1F1F1;border-radius:12px;"));
    // Left hidden; the drop button toggles it.
    m_dropDown->show();
    m_dropDown->hide();

    refreshAccountList();

    pairClearButton(m_ui->accountEidt, m_ui->nameClaer);
    pairClearButton(m_ui->passwordEdit, m_ui->passwordClear);

    // Rows were added in the same loop that filled m_listedAccounts, so the row index is the
    // account index; a press outside that range only hides the list.
    connect(m_dropDown, &QListWidget::pressed, this, [this](const QModelIndex& index) {
        m_dropDown->hide();
        if (index.row() < 0 || index.row() >= m_listedAccounts.size())
            return;
        const sdk::SavedAccount& account = m_listedAccounts.at(index.row());
        m_ui->accountEidt->setText(account.account);
        m_ui->passwordEdit->setText(account.pass);
    });
    connect(m_ui->drop_button, &QToolButton::clicked, this,
            [this] { m_dropDown->setVisible(m_dropDown->isHidden()); });
    pairEchoButton(m_ui->passwordEdit, m_ui->passwordIconButton);
    connect(m_ui->loginButton, &QPushButton::clicked, this, &AccountLoginWidget::login);
    connect(m_ui->rapidLoginButton, &QPushButton::clicked, this, &AccountLoginWidget::quickLogin);
    // The register page is made in the same parent frame and sized to it, then this page closes.
    connect(m_ui->accountRegisterButton, &QPushButton::clicked, this, [this] {
        QWidget* frame = parentWidget();
        auto* page = new AccountRegisterWidget(frame, m_hooks);
        if (frame)
            page->resize(frame->size());
        page->show();
        close();
    });
    connect(m_ui->forget_passwrod_button, &QPushButton::clicked, this, [this] {
        if (m_hooks.openRecovery)
            m_hooks.openRecovery(this);
    });
    // Closing this page is the way back to the phone page.
    connect(m_ui->phoneLoginButton, &QPushButton::clicked, this, &QWidget::close);
}

AccountLoginWidget::~AccountLoginWidget() = default;

QWidget* AccountLoginWidget::loginWindow() const
{
    return window();
}

void AccountLoginWidget::refreshAccountList()
{
    m_dropDown->clear();
    m_listedAccounts.clear();
    // m_savedAccounts holds every stored row, token ones included; m_listedAccounts holds only the
    // rows shown.
    m_savedAccounts = sdk::AccountStore::recentAccounts();
    for (const sdk::SavedAccount& account : m_savedAccounts) {
        if (account.isTokenLogin)
            continue;
        // Only the first listed account fills an empty form; after that the name field is no
        // longer empty, and a name the player typed is kept.
        if (m_ui->accountEidt->text().isEmpty()) {
            m_ui->accountEidt->setText(account.account);
            m_ui->passwordEdit->setText(account.pass);
        }
        m_listedAccounts.append(account);
        // The stored time is text holding seconds since the epoch; text that is not a number gives
        // 0, the epoch shown in local time.
        const QString time = QDateTime::fromSecsSinceEpoch(account.timer.toLongLong())
                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        auto* row = new MainAccountInfoWidget(m_dropDown, QStringLiteral("账号：") + account.account,
                                              QStringLiteral("最后登录时间：") + time, account.account,
                                              [this] { refreshAccountList(); });
        auto* item = new QListWidgetItem(m_dropDown);
        item->setSizeHint(QSize(width() - 60, 50));
        m_dropDown->addItem(item);
        m_dropDown->setItemWidget(item, row);
    }
}

void AccountLoginWidget::login()
{
    // The page's top-level window must be a BaseLoginDialog; any other window, a login already
    // out, or an unticked agreement ends the click with no request.
    auto* window = qobject_cast<BaseLoginDialog*>(loginWindow());
    if (!window || window->loginOut() || !m_ui->agreementWidget->checkAccepted(window))
        return;
    // The final true makes the controller send an MD5 digest and save the account as a password
    // account.
    m_controller->login(
        m_ui->accountEidt->text(), m_ui->passwordEdit->text(),
        window->startLogin(this, [this](const CommonData& reply) { finishLogin(reply.msg, reply.success); }),
        true);
}

void AccountLoginWidget::quickLogin()
{
    auto* window = qobject_cast<BaseLoginDialog*>(loginWindow());
    if (!window || window->loginOut() || !m_ui->agreementWidget->checkAccepted(window))
        return;
    // With a name in the form, quick login becomes an ordinary login of that name; clicking the
    // button reruns the checks above.
    if (!m_ui->accountEidt->text().isEmpty()) {
        m_ui->loginButton->click();
        return;
    }
    m_controller->quickLogin(
        window->startLogin(this, [this](const CommonData& reply) { finishLogin(reply.msg, reply.success); }));
}

void AccountLoginWidget::finishLogin(const QString& failure, bool success)
{
    // Success closes the login window and runs the hooks; a failure toasts over the parent frame.
    if (success)
        announceLogin(loginWindow(), m_hooks);
    else
        ToastAnimation::showTip(failure, parentWidget());
}
