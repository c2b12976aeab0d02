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
