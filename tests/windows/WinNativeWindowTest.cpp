// The game window's rectangle and the desktop's logical DPI as the Win32 side reads them, against
// a real window of this process that the test moves and resizes.
#include "platform/NativeWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Each test gets a fresh 1280 by 800 pop-up window at 100, 50; TearDown destroys it unless the
// test already did and cleared m_window.
class WinNativeWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = ::DefWindowProcA;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        // RegisterClassA's result is ignored: from the second test on the class already exists and
        // CreateWindowExA uses that registration.
        windowClass.lpszClassName = "SelkaGameWindowTest";
        ::RegisterClassA(&windowClass);
        m_window = ::CreateWindowExA(0, "SelkaGameWindowTest", "game", WS_POPUP, 100, 50, 1280, 800, nullptr,
                                     nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        if (m_window)
            ::DestroyWindow(m_window);
    }

    platform::NativeWindowId id() const { return reinterpret_cast<platform::NativeWindowId>(m_window); }

    HWND m_window = nullptr;
};

TEST_F(WinNativeWindowTest, RectangleFollowsMovesAndResizes)
{
    platform::WindowRect rect;
    ASSERT_TRUE(platform::nativeWindowRect(id(), rect));
    // The rectangle holds left, top, right and bottom: 100 + 1280 = 1380 and 50 + 800 = 850.
    EXPECT_EQ(rect, (platform::WindowRect{100, 50, 1380, 850}));

    ASSERT_TRUE(::MoveWindow(m_window, 240, 130, 1024, 768, FALSE));
    ASSERT_TRUE(platform::nativeWindowRect(id(), rect));
    // After the move: 240 + 1024 = 1264 and 130 + 768 = 898.
    EXPECT_EQ(rect, (platform::WindowRect{240, 130, 1264, 898}));
}

TEST_F(WinNativeWindowTest, NoWindowLeavesTheRectangleAlone)
{
    const platform::WindowRect before{1, 2, 3, 4};
    platform::WindowRect rect = before;
    ::DestroyWindow(m_window);
    // The handle is kept after destruction so the call meets a window that no longer exists.
    const platform::NativeWindowId gone = id();
    m_window = nullptr;
    EXPECT_FALSE(platform::nativeWindowRect(gone, rect));
    EXPECT_FALSE(platform::nativeWindowRect(0, rect));
    // Both failing calls leave the caller's rectangle unchanged.
    EXPECT_EQ(rect, before);
}

TEST_F(WinNativeWindowTest, BringToFrontRestoresAMinimisedWindow)
{
    ::ShowWindow(m_window, SW_SHOWMINIMIZED);
    ASSERT_TRUE(::IsIconic(m_window));
    // bringWindowToFront must restore the minimised window, show it and make it the foreground
    // window.
    EXPECT_TRUE(platform::bringWindowToFront(id()));
    EXPECT_FALSE(::IsIconic(m_window));
    EXPECT_TRUE(::IsWindowVisible(m_window));
    EXPECT_EQ(::GetForegroundWindow(), m_window);

    ::DestroyWindow(m_window);
    const platform::NativeWindowId gone = id();
    m_window = nullptr;
    // A destroyed handle and 0 both make it report failure.
    EXPECT_FALSE(platform::bringWindowToFront(gone));
    EXPECT_FALSE(platform::bringWindowToFront(0));
}

TEST(WinLogicalDpiTest, MatchesTheDesktopDeviceContext)
{
    HDC desktop = ::GetDC(nullptr);
    ASSERT_NE(desktop, nullptr);
    // The expected values come straight from the desktop device context.
    const int x = ::GetDeviceCaps(desktop, LOGPIXELSX);
    const int y = ::GetDeviceCaps(desktop, LOGPIXELSY);
    ::ReleaseDC(nullptr, desktop);
    const platform::LogicalDpi dpi = platform::screenLogicalDpi();
    EXPECT_EQ(dpi.x, x);
    EXPECT_EQ(dpi.y, y);
    EXPECT_GT(dpi.x, 0);
}

} // namespace
