// Raw hardware facts the account SDK folds into its device id: the processor id and the serial of
// the first disk. Each is empty when the machine does not reveal it; nothing here fails loudly.
#pragma once

#include <string>

namespace platform {

// Windows: the second word of "wmic cpu get processorid". Linux on x86: the same value built from
// CPUID leaf 1 (EDX then EAX as 16 upper-case hex digits), so a dual-boot machine reports alike.
std::string processorId();

// Windows: "wmic diskdrive where index=0 get SerialNumber". Linux: the first whole disk under
// /sys/block (device/serial, else udev's ID_SERIAL_SHORT), normalised like the Windows text.
std::string firstDiskSerial();

// How the Windows command output is read; shared so that both paths normalise the same way.
// `output` is the raw standard output of the command.
std::string processorIdFromWmic(const std::string& output);
std::string diskSerialFromWmic(const std::string& output);

} // namespace platform
