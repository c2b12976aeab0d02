// The SDK's toast: a small black rounded box with white text that fades in over a window (or the
// screen), stays two seconds, fades out and deletes itself. Global namespace: hosts and tests find
// SDK widgets by their meta-object class names.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ToastAnimation;
}

class ToastAnimation : public QWidget
{
    Q_OBJECT

public:
    // Shows one toast over `parent` (a child of it, so it goes when the parent goes), or at 60 % of
    // the primary screen's height when `parent` is null. Returns the toast, which owns itself.
    static ToastAnimation* showTip(const QString& text, QWidget* parent = nullptr);

    ~ToastAnimation() override;

    // Fade and hold times in ms.
    static constexpr int kFadeMs = 1000;
    static constexpr int kHoldMs = 2000;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ToastAnimation(QWidget* parent);
    void startFadeOut();

    std::unique_ptr<Ui::ToastAnimation> m_ui;
};
