// The notice engines that need no browser engine run in a program of their own, so the
// instrumented builds (which leave the browser engine's tests out) run them too.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
