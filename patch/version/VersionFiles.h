// The installed version file, the server version file and the copy inside each patch archive:
// reading, comparing and writing the version texts that name patch levels.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// A level's name as an installation records it and as the launcher and the publisher's tool
// accept it: exactly 12 printable ASCII characters, none of them blank. Shorter texts would make
// the next start report a broken installation; longer ones would be cut to 12 when read back.
bool IsVersionText(const std::string& text);

// A version text as a file or a reply carries it: white space at both ends and a UTF-8
// byte-order mark before it (Notepad writes one) are no part of it.
std::string TrimVersionText(const std::string& text);

// True when `serverVersion` names a newer level than `installedVersion` (bytes compared as
// unsigned values; a proper prefix is smaller).
bool IsPatchNeeded(const char* serverVersion, const char* installedVersion);

// The server's reply becomes the server version when, trimmed (TrimVersionText), it is a
// version text. Anything else (a captive portal's page, a half-written file, a text a leading
// line end would make compare smaller) leaves the state as it is and returns false: the run
// counts it as a failed check.
bool SetServerVersion(PatchState& state, const std::string& reply);

// Names under which an extracted archive may carry its version file, in the order they are
// read: this run's server version file name, then the name built from the level the archive
// starts at. They differ once a run has crossed to levels with other first four characters:
// an archive made for such a level carries the second name (and, from the publisher's tool,
// the first as well).
std::vector<std::string> ArchiveVersionFileNames(const PatchState& state);

// Removes what ArchiveVersionFileNames names from the game folder, so that after an
// extraction only what the archive brought is read.
void RemoveArchiveVersionFiles(const PatchState& state);

enum class ArchiveVersionRead
{
    Read,    // the installed version now names the level the archive brought
    Missing, // no version file under any of its names
    Refused  // not a version text, or not newer than the level the archive started from
};

// After an extraction: the archive's version file gives the new installed version when it holds
// a version text (TrimVersionText) newer than the installed one. Every one of its names is then
// deleted; the reason for a missing or refused file is logged, and the state is left as it is.
ArchiveVersionRead ReadArchiveVersion(PatchState& state);

// After each patch: writes the installed version; a failure is only logged.
bool WriteVersionAfterPatch(const PatchState& state);

// At the end of a run: records the server version, read the way the installed file is read (its
// first 12 characters), when those make a version text (IsVersionText) that is not older than
// the installed one. Otherwise the file keeps what it holds and the log says why, so
// a half-uploaded or foreign reply never makes the installation unusable or older. A write
// failure is logged and its text (the skin's "messageBox_message_failedVersionFileDelete")
// handed to `showBox`, which shows it with the skin's caption, owned by the dialog. True when
// the server version was recorded.
bool WriteInstalledVersion(const PatchState& state, const PatchTexts& texts,
                           const std::function<void(const std::string&)>& showBox);
