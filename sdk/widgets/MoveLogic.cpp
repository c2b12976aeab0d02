#include "sdk/widgets/MoveLogic.h"

namespace {

MoveLogic::Platform& currentPlatform()
{
    static MoveLogic::Platform platform{&platform::nativeWindowRect, &platform::screenLogicalDpi};
    return platform;
}

} // namespace

void MoveLogic::setPlatform(Platform platform)
{
    currentPlatform() = std::move(platform);
}

void MoveLogic::resetPlatform()
{
    currentPlatform() = {&platform::nativeWindowRect, &platform::screenLogicalDpi};
}

MoveLogic::MoveLogic(QObject* parent) : QObject(parent), m_pollTimer(this)
{
    m_pollTimer.setInterval(kPollMs);
}

int MoveLogic::windowSize(int gameHeight, int baseSize)
{
    // 0.12 pixel per pixel of height beyond 600, truncated. In whole numbers: 0.12 has no exact
    // binary form, and 32-bit x87 code, keeping the product in extended precision, would truncate
    // 343.99999... (an 800-pixel game) where 64-bit code rounds to 344 first.
    const int size = ((gameHeight - 600) * 12 + baseSize * 100) / 100;
    return size > kMaxSize ? kMaxSize : size;
}

QPoint MoveLogic::centredPosition(const platform::WindowRect& game, double sx, double sy, int size)
{
    const int width = game.right - game.left;
    const int height = game.bottom - game.top;
    return {static_cast<int>(((width / sx) - size) * 0.5 + game.left / sx),
            static_cast<int>(((height / sy) - size) * 0.5 + game.top / sy)};
}

void MoveLogic::attach(QWidget* window, quintptr gameWindow, int baseSize)
{
    if (!window)
        return;
    if (QWidget* host = window->parentWidget())
        host->hide();
    m_window = window;
    m_gameWindow = gameWindow;

    const platform::LogicalDpi dpi = currentPlatform().logicalDpi();
    m_sx = dpi.x / 96.0;
    m_sy = dpi.y / 96.0;
    // A game window that cannot be read counts as an empty rectangle at the origin, as a failed
    // query on Windows leaves it.
    m_game = {};
    currentPlatform().windowRect(m_gameWindow, m_game);

    m_size = windowSize(m_game.bottom - m_game.top, baseSize);
    window->resize(m_size, m_size);
    window->move(centredPosition(m_game, m_sx, m_sy, m_size));

    connect(&m_pollTimer, &sdk::SdkTimer::timeout, window, [this] { follow(); });
    m_pollTimer.start();
}

void MoveLogic::stop()
{
    m_pollTimer.stop();
}

void MoveLogic::follow()
{
    if (!m_window || !m_pollTimer.isActive())
        return;
    platform::WindowRect now = m_game;
    if (!currentPlatform().windowRect(m_gameWindow, now) || now == m_game)
        return;
    m_window->move(centredPosition(now, m_sx, m_sy, m_size));
    m_game = now;
}
