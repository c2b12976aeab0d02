// The launcher's synchronous HTTP client: one call runs one transfer to its end on the calling
// thread. Transfers may run on several threads at once; each owns its own libcurl handle.
#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

// Runs `request` and returns its outcome. Failures are never thrown: they are the response's
// result (transport) and status (HTTP). Clears the request's abort flag first.
HttpResponse PerformHttpRequest(HttpRequest& request);

// Users of libcurl alive in the process (each transfer is one); libcurl stays globally
// initialised while above zero.
int64_t LiveHttpTransfers();
