#include "platform/UserRegistry.h"

#include <vector>
#include <windows.h>

namespace platform {

bool writeUserString(const std::string& key, const std::string& valueName, const std::string& value)
{
    HKEY handle = nullptr;
    if (::RegCreateKeyA(HKEY_CURRENT_USER, key.c_str(), &handle) != ERROR_SUCCESS)
        return false;
    // REG_SZ data carries its terminating NUL; readers that trust the stored size rely on it.
    const LONG status =
        ::RegSetValueExA(handle, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

std::optional<std::string> readUserString(const std::string& key, const std::string& valueName)
{
    HKEY handle = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    LONG status = ::RegQueryValueExA(handle, valueName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<char> data(size + 1, '\0');
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
        status = ::RegQueryValueExA(handle, valueName.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &size);
    else if (status == ERROR_SUCCESS)
        status = ERROR_INVALID_DATA;
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    // The stored size may or may not count the NUL (other writers are not as careful).
    std::string text(data.data(), size);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace platform
