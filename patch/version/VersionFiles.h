// The installed version file, the server version file and the copy inside each patch archive:
// reading, comparing and writing the version texts that name patch levels.
#pragma once

#include <functional>
#include <string>

struct PatchState;
struct PatchTexts;

constexpr const char* kInstalledVersionFile = "SelkaVerInfo.ver";
constexpr const char* kServerVersionSuffix = "OrvVerInfo_New.ver";
constexpr int kInstalledVersionBytes = 12;

enum class InstalledVersionRead
{
    Ok,
    CannotOpen,
    TooShort
};

// Reads the first 12 bytes of "SelkaVerInfo.ver" into the installed and server versions and
// names the server version file after the first four characters.
InstalledVersionRead ReadInstalledVersion(PatchState& state);

// Server version file name for an installed version text.
std::string ServerVersionFileName(const char* installedVersion);

// True when `serverVersion` names a newer level than `installedVersion` (bytes compared as
// unsigned values; a proper prefix is smaller).
bool IsPatchNeeded(const char* serverVersion, const char* installedVersion);

// The server's reply becomes the server version: white space and line ends at its end are no
// part of the text (most editors and `echo` end a file with a line end); at most 255 characters
// are kept.
void SetServerVersion(PatchState& state, const std::string& reply);

// After an extraction: the archive's version file (named like the server file) gives the new
// installed version (its first blank-delimited word) and is deleted. False when it is absent.
bool ReadArchiveVersion(PatchState& state);

// After each patch: writes the installed version; a failure is only logged.
bool WriteVersionAfterPatch(const PatchState& state);

// At the end of a run: records the server version, read the way the installed file is read (its
// first 12 characters), when those make a version (no blanks or control characters) that is not
// older than the installed one. Otherwise the file keeps what it holds and the log says why, so
// a half-uploaded or foreign reply never makes the installation unusable or older. A write
// failure is logged and its text (the skin's "messageBox_message_failedVersionFileDelete")
// handed to `showBox`, which shows it with the skin's caption, owned by the dialog. True when
// the server version was recorded.
bool WriteInstalledVersion(const PatchState& state, const PatchTexts& texts,
                           const std::function<void(const std::string&)>& showBox);
