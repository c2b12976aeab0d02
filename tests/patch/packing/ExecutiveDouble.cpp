// A broken executive library: either it lacks DllCreateInstance altogether, or that entry
// reports a failure without handing out an executive.
#include "outside/engine/StandInEngine.h"

#ifdef EXPORT_FAILING_CREATE
GRALLIC_EXPORT std::int32_t DllCreateInstance(ExecutiveInterface** executive)
{
    if (executive)
        *executive = nullptr;
    return static_cast<std::int32_t>(0x80004005u); // the engine's generic failure
}
#else
GRALLIC_EXPORT std::int32_t GrallicUnrelatedExport()
{
    return 0;
}
#endif
