// What the SDK sandbox reads from a request before any handler: the body split into signed fields,
// the path matched against the picture and QR-code routes, the Host header, and field shapes.
#include "outside/sdkservice/RequestShape.h"
#include "outside/sdkservice/RequestSigning.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const sandbox::SignedRequest request = sandbox::readSignedBody(text, "fuzz-secret");
    if (request.signatureOk && request.sign != sandbox::signatureOf(request.fields, "fuzz-secret"))
        __builtin_trap();
    (void)sandbox::picturePath(text);
    (void)sandbox::qrPath(text);
    (void)sandbox::isHostHeader(text);
    (void)sandbox::isUsername(text);
    (void)sandbox::isLocalTime(text);
    return 0;
}
