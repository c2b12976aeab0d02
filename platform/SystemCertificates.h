// The certificate authorities the operating system itself trusts for TLS servers. Windows keeps
// them in its "ROOT" certificate store (the machine's and the user's); a TLS back end that
// verifies against a list of ours (a CA blob) replaces the system's trust with that list, so
// the list has to carry these authorities too.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The certificates of the system's root store, DER encoded, in the store's order; empty when
// the store cannot be opened. Windows only.
std::vector<std::string> systemRootCertificates();

} // namespace platform
