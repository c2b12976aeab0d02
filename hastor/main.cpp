// Hastor: started by the launcher when a patch delivered a new copy of it; replaces the launcher
// and starts it again. No window, no arguments, nothing shown; the exit code is for tests only.
#include "hastor/SelfUpdate.h"

namespace {
int run()
{
    return hastor::runSelfUpdate().outcome == hastor::Outcome::Started ? 0 : 1;
}
} // namespace

#ifdef _WIN32
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return run();
}
#else
int main()
{
    return run();
}
#endif
