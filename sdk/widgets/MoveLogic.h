// Keeps an SDK window centred over the game's window: sizes it once from the game window's height,
// then polls the game window's rectangle every 500 ms and re-centres the SDK window when the
// rectangle changed. The game window belongs to another framework, so it is read through the
// platform layer. Lives as a child of the window it moves.
#pragma once

#include "platform/NativeWindow.h"
#include "sdk/core/SdkTimer.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class MoveLogic : public QObject
{
    Q_OBJECT

public:
    // Where the game window's rectangle and the desktop's DPI come from; tests replace it.
    struct Platform
    {
        std::function<bool(platform::NativeWindowId, platform::WindowRect&)> windowRect;
        std::function<platform::LogicalDpi()> logicalDpi;
    };
    static void setPlatform(Platform platform);
    static void resetPlatform();

    static constexpr int kPollMs = 500;
    static constexpr int kMaxSize = 420;

    explicit MoveLogic(QObject* parent = nullptr);

    // Hides the window's parent (the host widget), sizes `window` to a square from the game
    // window's height and `baseSize` (320 or 400), centres it and starts following.
    void attach(QWidget* window, quintptr gameWindow, int baseSize);
    // Ends the following (the windows do this when they close).
    void stop();
    bool following() const { return m_pollTimer.isActive(); }

    // The square's side for a game window `gameHeight` pixels high: no lower bound, 420 at most.
    static int windowSize(int gameHeight, int baseSize);
    // Top-left corner, in device-independent pixels, of a square of side `size` centred over
    // `game` (screen pixels) with the scales sx, sy (logical DPI / 96).
    static QPoint centredPosition(const platform::WindowRect& game, double sx, double sy, int size);

private:
    void follow();

    sdk::SdkTimer m_pollTimer;
    platform::WindowRect m_game;
    QPointer<QWidget> m_window;
    platform::NativeWindowId m_gameWindow = 0;
    double m_sx = 1.0;
    double m_sy = 1.0;
    int m_size = 0;
};
