// How the SDK signs its form posts, seen from the receiving end: the signature over the secret and
// the fields in name order, and reading a body whose values were written without any encoding.
#pragma once

#include <map>
#include <string>

namespace sandbox {

using FieldMap = std::map<std::string, std::string>;

// Upper-case hex MD5 of secret + name1 + value1 + name2 + value2 ... over every field except
// "sign", names in ascending byte order (the SDK's field names are ASCII, so this is the same
// order as its code-unit order).
std::string signatureOf(const FieldMap& fields, const std::string& secret);

// The body the SDK sends for these fields: every field plus "sign", in name order, joined by '&',
// nothing percent-encoded.
std::string signedBody(const FieldMap& fields, const std::string& secret);

struct SignedRequest
{
    FieldMap fields;  // without "sign"
    std::string sign; // as received, empty when missing
    bool hasSign = false;
    bool signatureOk = false;
};

// Reads a body as the SDK writes it. A value may itself hold '&' or '=', so a body can split into
// fields in more than one way; the fields are always in ascending name order, which rules out most
// splits, and of the remaining ones the first whose signature matches is taken. When none matches,
// the plain split (every "name=" that keeps the order starts a field) is returned, unverified.
SignedRequest readSignedBody(const std::string& body, const std::string& secret);

std::string md5UpperHex(const std::string& bytes);

} // namespace sandbox
