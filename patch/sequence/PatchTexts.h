// The skin texts the patch engine shows: status lines and message-box texts. The launcher's
// skin fills them from "system\setting.cfg"; tests set them directly.
#pragma once

#include <string>

struct PatchTexts
{
    // --- status lines ---
    std::string textDownload;
    std::string textExtract;
    std::string textPacking;
    std::string textBegin;
    // Optional: while a patch downloads, the status line shows this text once the speed is
    // known, with %speed% and %left% filled in. Empty (the key absent): "text_download" only.
    std::string textDownloadRate;
    // While the installation is checked and repaired ("text_repair"), then with the speed and
    // time left (%speed%, %left%; "text_repairRate"), and how it ended: repaired, some files
    // not repaired, no check possible ("text_repairDone", "text_repairIncomplete",
    // "text_repairFailed"). A check that found nothing damaged ends with "text_begin".
    std::string textRepair = "Checking the game files...";
    std::string textRepairRate = "Checking the game files... %speed%, %left% left";
    std::string textRepairDone = "Damaged game files were repaired";
    std::string textRepairIncomplete = "Some game files could not be repaired";
    std::string textRepairFailed = "The game files could not be checked";

    // --- message box texts ---
    std::string msgCaption;
    std::string msgFailedVersionFileDelete;
    std::string msgFailedCreateExecutive;
    std::string msgFailedRunClient;
    std::string msgFailedFileDownload;
    std::string msgFailedExtract;
    // The server version could not be fetched ("messageBox_message_failedVersionFileOpen").
    std::string msgVersionFetchFailed;
};
