#include "patch/extract/Staging.h"

#include <cstdio>

namespace extract {

bool unnamedFilesWork(const StagingFolder& staging)
{
    UnnamedFile probe(platform::createUnnamedFile(staging.path()));
    const std::string name = staging.path() + "/probe";
    if (!probe || !platform::linkUnnamedFile(probe.get(), name))
        return false;
    std::remove(name.c_str());
    return true;
}

} // namespace extract
