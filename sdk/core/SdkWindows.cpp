/*
 * Holds the one SdkWindows implementation that sdkWindows() hands out. It starts as a placeholder
 * that only logs each request, and installSdkWindows swaps in a real one.
 */
#include "sdk/core/SdkWindows.h"

#include <QDebug>

namespace sdk {
namespace {

class PendingWindows : public SdkWindows
{
public:
    void showLogin(const QString&) override { pending("login"); }
    void showAutoLogin(const SavedAccount& account) override { pending("autoLogin " + account.account); }
    void showPayment(const QString& orderId) override { pending("payment " + orderId); }
    void showVerifyId() override { pending("verifyId"); }
    void rebuildUserCenter() override { pending("userCenter"); }
    void removeUserCenter() override { pending("removeUserCenter"); }

private:
    static void pending(const QString& what) { qDebug().noquote() << "sdk window pending:" << what; }
};

std::unique_ptr<SdkWindows>& current()
{
    // The holder is never destroyed, so sdkWindows() still has an object to return during static
    // destruction.
    static std::unique_ptr<SdkWindows>* windows = new std::unique_ptr<SdkWindows>(new PendingWindows);
    return *windows;
}

} // namespace

SdkWindows& sdkWindows()
{
    return *current();
}

void installSdkWindows(std::unique_ptr<SdkWindows> windows)
{
    // A null argument is ignored and the current implementation stays. Installing a new one
    // destroys the previous one.
    if (windows)
        current() = std::move(windows);
}

} // namespace sdk
