/*
 * Gathers what the SDK reports about the machine. deviceId hashes the processor id, the first
 * usable MAC and the first disk serial into a hex MD5, so it stays the same across runs while that
 * hardware does. deviceName gives the host name, and osVersionName gives a Windows version label.
 */
#include "sdk/core/MachineIdentity.h"

#include "platform/DeviceIdentity.h" // platform layer

#include <QCryptographicHash>
#include <QDebug>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QOperatingSystemVersion>

namespace sdk {

QString macAddress()
{
    QString found;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        // This logs every interface's address, not only the chosen one.
        qDebug() << interface.hardwareAddress();
        const auto flags = interface.flags();
        // The first interface in Qt's order that is up, running and not loopback wins. If none
        // qualifies the result is empty and is still hashed.
        if (found.isEmpty() && flags.testFlag(QNetworkInterface::IsUp) &&
            flags.testFlag(QNetworkInterface::IsRunning) && !flags.testFlag(QNetworkInterface::IsLoopBack))
            found = interface.hardwareAddress();
    }
    return found;
}

QString deviceId()
{
    // The parts are joined without separators, and the processor id is decoded as local 8-bit.
    const QString parts = QString::fromLocal8Bit(platform::processorId().c_str()) + macAddress() +
                          QString::fromUtf8(platform::firstDiskSerial().c_str());
    return QString::fromLatin1(QCryptographicHash::hash(parts.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString deviceName()
{
    return QHostInfo::localHostName();
}

QString osVersionName()
{
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    if (current.type() != QOperatingSystemVersion::Windows)
        return QStringLiteral("otherVersion");
    // For example, 6.1 gives WV_WINDOWS7, while 6.0 falls through to otherVersion.
    if (current.majorVersion() >= 10)
        return QStringLiteral("WV_WINDOWS10");
    if (current.majorVersion() == 6 && current.minorVersion() == 1)
        return QStringLiteral("WV_WINDOWS7");
    if (current.majorVersion() == 6 && current.minorVersion() == 2)
        return QStringLiteral("WV_WINDOWS8");
    if (current.majorVersion() == 6 && current.minorVersion() == 3)
        return QStringLiteral("WV_WINDOWS10"); // 8.1 is reported under the Windows 10 name
    return QStringLiteral("otherVersion");
}

} // namespace sdk
