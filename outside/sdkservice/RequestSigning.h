// How the SDK signs its form posts, seen from the receiving end: the signature over the secret and
// the fields in name order, and reading the body as a standard form parser does.
#pragma once

#include <map>
#include <string>

namespace sandbox {

using FieldMap = std::map<std::string, std::string>;

// Upper-case hex MD5 of secret + name1 + value1 + name2 + value2 ... over every field except
// "sign", names in ascending byte order (the SDK's field names are ASCII, so this is the same
// order as its code-unit order). The values as they are, before any encoding.
std::string signatureOf(const FieldMap& fields, const std::string& secret);

// A form component as the SDK writes it: the unreserved characters of RFC 3986 (letters, digits,
// '-', '.', '_', '~') as they are, every other byte as '%' and two upper-case hex digits.
std::string formEncoded(const std::string& text);
// A form component as a standard form parser reads it: '+' is a space, '%' and two hex digits is
// that byte; a '%' without two hex digits after it stays as it is.
std::string formDecoded(const std::string& text);

// The body the SDK sends for these fields: every field plus "sign", in name order, name=value
// joined by '&', names and values form-encoded.
std::string signedBody(const FieldMap& fields, const std::string& secret);

struct SignedRequest
{
    FieldMap fields;  // without "sign"
    std::string sign; // as received, empty when missing
    bool hasSign = false;
    bool signatureOk = false;
    std::string repeated; // the first name that came more than once (its first value is kept)
};

// Reads a body the way a standard form parser does, in one pass: split at '&' (empty pieces
// skipped), the first '=' of a piece separates name and value (no '=': the value is empty), both
// decoded by formDecoded. The order of the fields does not matter; the signature is checked over
// the decoded values.
SignedRequest readSignedBody(const std::string& body, const std::string& secret);

std::string md5UpperHex(const std::string& bytes);

} // namespace sandbox
