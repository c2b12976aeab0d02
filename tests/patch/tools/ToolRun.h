// Runs patchtool and the outside archive tools (unzip, Python) from the patch tests, the way a
// publisher's script does: through the shell, with standard output captured.
#pragma once

#include <string>
#include <vector>

struct ToolRun
{
    int exitCode = -1;
    std::string output;
};

// `text` as one single-quoted shell word.
std::string quoted(const std::string& text);

// Runs `command` with /bin/sh; what it writes to standard output comes back.
ToolRun runCommand(const std::string& command);

// Runs patchtool with `arguments`; its standard error is dropped.
ToolRun runTool(const std::vector<std::string>& arguments);

// Holds `archive` to the ZIP64 rules of patch archives (check_zip_records.py): one line per entry
// that uses ZIP64, then "entries=N zip64-entries=K end64=yes|no read=M"; "broken: ..." and a
// non-zero exit when a rule is broken.
ToolRun checkZipRecords(const std::string& archive);
