// The device id every request carries, and how the Windows command output is read.
#include "platform/DeviceIdentity.h"
#include "sdk/core/MachineIdentity.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(DeviceIdentity, WmicOutputIsReadLikeOnWindows)
{
    struct Case
    {
        const char* output;
        std::string processorId;
        std::string diskSerial;
    };
    // Lines of wmic output end in "\r\r\n" and start with a header line. The processor reading
    // takes the first word of the value line, so "S3z9.NB0K" from the serial sample. The disk
    // reading drops a SerialNumber header but keeps a ProcessorId one, uppercases, and removes
    // dots and outer spaces. For example, "  S3z9.NB0K 1234.  " becomes "S3Z9NB0K 1234".
    const std::vector<Case> cases{
        {"ProcessorId       \r\r\nBFEBFBFF000906EA  \r\r\n\r\r\n", "BFEBFBFF000906EA",
         "PROCESSORID BFEBFBFF000906EA"},
        {"ProcessorId  \r\r\n\r\r\n", "", "PROCESSORID"}, // only the header: no id
        {"", "", ""},
        {"SerialNumber                  \r\r\n  S3z9.NB0K 1234.  \r\r\n", "S3z9.NB0K", "S3Z9NB0K 1234"},
        {"SerialNumber  \r\r\n\r\r\n", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::processorIdFromWmic(c.output), c.processorId) << c.output;
        EXPECT_EQ(platform::diskSerialFromWmic(c.output), c.diskSerial) << c.output;
    }
}

TEST(DeviceIdentity, IdIsTheDigestOfItsThreePartsAndStable)
{
    // The id is 32 lowercase hex digits, the MD5 of processor id, MAC and first disk serial joined
    // in that order as UTF-8. Two calls must give the same id.
    const QString id = sdk::deviceId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(id, sdk::deviceId());
    const QString parts = QString::fromStdString(platform::processorId()) + sdk::macAddress() +
                          QString::fromStdString(platform::firstDiskSerial());
    EXPECT_EQ(id,
              QString::fromLatin1(QCryptographicHash::hash(parts.toUtf8(), QCryptographicHash::Md5).toHex()));

    const QString mac = sdk::macAddress();
    // The MAC is either empty or six uppercase hex pairs joined by colons.
    EXPECT_TRUE(mac.isEmpty() || QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(mac).hasMatch())
        << mac.toStdString();
#if defined(__x86_64__) || defined(__i386__)
    // The processor id is only checked on x86 builds, where it is 16 uppercase hex digits.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16}$")
                    .match(QString::fromStdString(platform::processorId()))
                    .hasMatch());
#endif
}
