/*
 * Builds one self-owning toast per call: a frameless, translucent, always-on-top tool window whose
 * label carries the text. It is placed over the parent or on the primary screen, then faded in.
 * showTip starts the fade-in and a precise hold timer. The timer calls startFadeOut, whose
 * finished signal closes and deletes the toast. paintEvent fills the otherwise transparent window
 * with a black rounded shape.
 */
#include "sdk/widgets/ToastAnimation.h"

#include "sdk/core/SdkTimer.h"
#include "sdk/widgets/SdkLook.h"
#include "ui_ToastAnimation.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

ToastAnimation::ToastAnimation(QWidget* parent) : QWidget(parent), m_ui(new Ui::ToastAnimation)
{
    m_ui->setupUi(this);
}

ToastAnimation::~ToastAnimation() = default;

ToastAnimation* ToastAnimation::showTip(const QString& text, QWidget* parent)
{
    qDebug().noquote() << "showTip======text===" + text;
    sdk::prepareSdkLook();
    auto* toast = new ToastAnimation(parent);
    toast->setWindowFlags(toast->windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    toast->setAttribute(Qt::WA_TranslucentBackground);
    QLabel* label = toast->m_ui->label;
    label->setStyleSheet(QStringLiteral("background-color:#000000; color:#ffffff;border-radius:4px"));
    label->setFont(QFont(QStringLiteral("Microsoft YaHei"), 14));
    label->setAlignment(Qt::AlignCenter);
    toast->setWindowFlags(toast->windowFlags() | Qt::WindowStaysOnTopHint);

    label->setText(text);
    // Adds 16 by 20 pixels of padding around the text; adjustSize then fits the toast to the
    // label.
    label->setMinimumSize(label->sizeHint() + QSize(16, 20));
    toast->adjustSize();

    if (parent) {
        const QPoint corner = parent->mapToGlobal(QPoint(0, 0));
        // Uses global coordinates because the toast is a window of its own. For example, a
        // 400-wide parent at x 100 with a 200-wide toast gives x 100 + (400 − 200) / 2 = 200.
        toast->move(corner.x() + (parent->width() - toast->width()) / 2,
                    corner.y() + (parent->height() - toast->height()) / 2);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->size();
        // Centred across the screen with its top at 60 % of the screen's height; with no parent
        // and no screen the toast is not moved.
        toast->move((area.width() - toast->width()) / 2, area.height() * 6 / 10);
    }

    auto* fadeIn = new QPropertyAnimation(toast, "windowOpacity", toast);
    fadeIn->setDuration(kFadeMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    toast->show();
    // A coarse timer may fire up to 5 % early; the hold is a promise to the player.
    sdk::SdkTimer::singleShot(kHoldMs, Qt::PreciseTimer, toast, [toast] { toast->startFadeOut(); });
    return toast;
}

void ToastAnimation::startFadeOut()
{
    auto* fadeOut = new QPropertyAnimation(this, "windowOpacity", this);
    fadeOut->setDuration(kFadeMs);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, this, [this] {
        // Runs only after the fade ends; deleteLater frees the toast once control is back in the
        // event loop.
        close();
        deleteLater();
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastAnimation::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Clipped to a 20-pixel radius, so the corners stay transparent.
    shape.addRoundedRect(rect(), 20, 20);
    painter.setClipPath(shape);
    painter.fillRect(rect(), Qt::black);
}
