#include "patch/extract/EntryNames.h"

#include "patch/zip/ZipReader.h"

#include <cctype>
#include <vector>

namespace {
// Whether a name component means on Windows what it says: not a device ("CON", "aux.txt",
// "com1.log"), no trailing dot or blank (Windows drops them, so "a." would alias "a"), and no
// colon (an alternate data stream). Refused everywhere, so that a patch that extracts here
// extracts the same on a player's machine.
bool acceptedOnWindows(const std::string& component)
{
    if (component.find(':') != std::string::npos)
        return false;
    // Windows names hold no control characters (the manifest's text could not carry them
    // either).
    for (char c : component) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    if (component.back() == '.' || component.back() == ' ')
        return false;
    // The device check looks at the part before the first dot, trailing blanks dropped.
    std::string stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (stem == device)
            return false;
    }
    if (stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
        // COM0-9 and LPT0-9, also with the superscript digits 1-3 (single-byte and UTF-8 forms).
        const std::string digit = stem.substr(3);
        if (digit.size() == 1 &&
            ((digit[0] >= '0' && digit[0] <= '9') || digit == "\xb9" || digit == "\xb2" || digit == "\xb3"))
            return false;
        if (digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3")
            return false;
    }
    return true;
}
} // namespace

namespace extract {

EntryPlan planEntry(const ZipEntry& entry)
{
    EntryPlan plan;
    if (entry.isSymbolicLink()) {
        plan.refusal = "symbolic links are not extracted";
        return plan;
    }
    if (!NormalizeEntryName(entry.name, plan.relativeName)) {
        plan.refusal = "entry name leaves the game folder or is not a valid Windows name";
        return plan;
    }
    plan.directory = entry.isDirectory();
    if (!plan.directory) {
        if (plan.relativeName.empty()) {
            plan.refusal = "entry has no file name";
            return plan;
        }
        if (entry.isEncrypted()) {
            plan.refusal = "entry is encrypted";
            return plan;
        }
        if (entry.method != 0 && entry.method != 8) {
            plan.refusal = "unsupported compression method";
            return plan;
        }
    }
    plan.accepted = true;
    return plan;
}

} // namespace extract

bool NormalizeEntryName(const std::string& entryName, std::string& relativeName)
{
    relativeName.clear();
    if (entryName.empty())
        return true;
    if (entryName.find('\0') != std::string::npos)
        return false;
    if (entryName[0] == '/' || entryName[0] == '\\')
        return false;
    if (entryName.size() >= 2 && entryName[1] == ':')
        return false;
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() {
        if (current.empty() || current == ".") {
        } else if (current == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    for (char c : entryName) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return false;
        } else {
            current += c;
        }
    }
    if (!flush())
        return false;
    for (const std::string& part : parts) {
        if (!acceptedOnWindows(part))
            return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            relativeName += '\\';
        relativeName += parts[i];
    }
    return true;
}

bool IsGameFolderName(const std::string& name)
{
    std::string normalized;
    return !name.empty() && NormalizeEntryName(name, normalized) && normalized == name;
}
