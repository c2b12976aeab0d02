// The dlopen wrapper a test program links before the C library.
#pragma once

extern "C" {
// Calls of dlopen the wrapper passed on so far.
__attribute__((visibility("default"))) int dlopenWrapperCalls();
}
