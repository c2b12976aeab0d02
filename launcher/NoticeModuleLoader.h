// Finding and loading the notice module, and what its engine needs before the application object
// exists.
#pragma once

#include <QString>

class NoticeModule;

// Settings a notice module's engine can only take before the application object is made, for a
// run that will show a notice page. Not free (the application then makes an OpenGL context at
// start-up, some megabytes), so a run without a page leaves them.
void prepareNoticeEngineBeforeApplication();

// The module this build ships, beside the launcher's executable.
QString noticeModulePath();
// Tests point the launcher at another module file; an empty path restores the default.
void setNoticeModulePathForTests(const QString& path);

// Loads the module at `path` (once per process; later calls return the same object). A missing
// or broken module gives null and a warning on the error output (the launcher's own log keeps
// the lines support reads from it).
NoticeModule* loadNoticeModule(const QString& path);
