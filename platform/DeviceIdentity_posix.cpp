/*
 * Gathers the processor id and the first disk's serial on Linux from CPUID and sysfs.
 * physicalDisks lists the /sys/block names that have a device entry and no virtual prefix, sorted.
 * firstDiskSerial reads the first of them's device/serial and falls back to udev's database, found
 * through the disk's major:minor numbers, when that file is blank or absent. Each failure gives
 * empty text.
 */
#include "platform/DeviceIdentity.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {
namespace {

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Whole physical disks, in name order: entries of /sys/block that have a device behind them and
// are not partitions, optical drives or virtual block devices.
std::vector<std::string> physicalDisks()
{
    std::vector<std::string> disks;
    DIR* dir = ::opendir("/sys/block");
    if (!dir)
        return disks;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        // Matching is by prefix: "sr0", "loop7" and "dm-1" are skipped, while "sda" and "nvme0n1"
        // are kept when they have a device entry.
        static const char* const virtualPrefixes[] = {"loop", "ram", "zram", "sr", "dm-", "md", "nbd"};
        const bool isVirtual = std::any_of(std::begin(virtualPrefixes), std::end(virtualPrefixes),
                                           [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
        if (!isVirtual && exists("/sys/block/" + name + "/device"))
            disks.push_back(name);
    }
    ::closedir(dir);
    // readdir order is unspecified; sorting makes the first disk the same on each call, "nvme0n1"
    // before "sda".
    std::sort(disks.begin(), disks.end());
    return disks;
}

std::string udevSerial(const std::string& disk)
{
    const std::string dev = readSmallFile("/sys/block/" + disk + "/dev"); // "8:0\n"
    // Only the first line is kept: "8:0\n" gives "8:0", which names /run/udev/data/b8:0.
    const size_t end = dev.find_first_of("\r\n");
    const std::string numbers = dev.substr(0, end);
    if (numbers.empty())
        return {};
    std::istringstream lines(readSmallFile("/run/udev/data/b" + numbers));
    std::string line;
    const std::string key = "E:ID_SERIAL_SHORT=";
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return {};
}

} // namespace

std::string processorId()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return {};
    char text[17];
    // Eight upper-case hex digits of EDX then eight of EAX: 16 characters plus the terminator fill
    // the 17 bytes.
    std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
    return text;
#else
    return {};
#endif
}

std::string firstDiskSerial()
{
    const std::vector<std::string> disks = physicalDisks();
    if (disks.empty())
        return {};
    std::string serial = readSmallFile("/sys/block/" + disks.front() + "/device/serial");
    if (serial.find_first_not_of(" \t\r\n") == std::string::npos)
        serial = udevSerial(disks.front());
    // Same normalisation as the Windows text, minus a header that is not there.
    return diskSerialFromWmic(serial);
}

} // namespace platform
