// What the patch sequence learns of a finished transfer: the version text or a patch archive.
#pragma once

#include "network/Error.h"

#include <map>
#include <string>

// What the sequence needs to know of a finished transfer.
struct TransferOutcome
{
    bool success = false;                       // result "SUCCESS" and status 200
    std::string resultName;                     // e.g. "SUCCESS", "CONNECT_ERROR"
    std::string statusText;                     // e.g. "200 OK", "UNKNOWN"
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;                           // empty for downloads into a file
    network::Error error;                       // what failed below HTTP (the log names it)
};
