// Detached Ed25519 signatures of the files a patch host serves (patch archives, server version
// files). What is signed binds the file to its place on the host: a short text holding the
// file's path below the host's root ("pc/jscs/202612160001.zip") and the SHA-256 of its
// content. An archive or a version file signed for one name is refused under any other, so a
// compromised or mirrored host can neither alter a file nor serve an older level's signed files
// under a newer level's name. The signature file beside each file ("<name>.sig") holds the 64
// signature bytes in Base64 on one line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

constexpr const char* kSignatureSuffix = ".sig";

// The publisher's public key: 32 raw Ed25519 bytes, written as Base64 (44 characters).
class PatchPublicKey
{
public:
    // False (and an empty key) when `base64` is not exactly 32 Base64-encoded bytes.
    bool setBase64(const std::string& base64);
    bool empty() const { return m_raw.empty(); }
    const std::string& raw() const { return m_raw; }

private:
    std::string m_raw;
};

// The text that is signed for a file named `name` whose content has the SHA-256 `digest`
// (32 raw bytes).
std::string SignedPatchText(const std::string& name, const std::string& digest);

// SHA-256 of data handed over in pieces.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    bool update(const void* data, size_t size);
    // The 32 raw bytes; false when hashing failed. The stream starts over afterwards.
    bool finish(std::string& digest);

private:
    struct Context;
    Context* m_context;
    bool m_ok = true;
};

// SHA-256 of a whole file, read in blocks; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& digest);
// The same through `buffer` (its size is the block size; kept from one file to the next), with
// `read` (may be empty) told the size of each block as it is hashed.
bool Sha256OfFile(const std::string& path, std::vector<char>& buffer, std::string& digest,
                  const std::function<void(size_t)>& read);
std::string Sha256Of(const std::string& data);

// Checks the content `digest` of the file named `name` against `signatureFile` (the text of
// "<name>.sig"). False with `reason` set (missing, malformed or not matching).
bool VerifyPatchSignature(const PatchPublicKey& key, const std::string& name, const std::string& digest,
                          const std::string& signatureFile, std::string& reason);

// The publisher's side: the Base64 line of "<name>.sig" for content `digest`, signed with the
// Ed25519 private key in the PEM file `privateKeyFile`. False with `reason` set.
bool SignPatchContent(const std::string& privateKeyFile, const std::string& name, const std::string& digest,
                      std::string& signatureLine, std::string& reason);
// The Base64 public key belonging to the private key in `privateKeyFile`.
bool PublicKeyOfPrivateKeyFile(const std::string& privateKeyFile, std::string& base64, std::string& reason);

struct HttpRequest;

// URL of the signature of the file at `url`: ".sig" joins the path, a query stays behind it.
std::string SignatureUrl(const std::string& url);
// Fetches the signature of the file at `url` into `signatureFile` with the connection settings
// of `like` (CA file, timeouts). An abort of `like`, or its progress function saying no, stops
// it as it stops `like`'s own transfer. False with `reason` set when it cannot be fetched.
bool FetchPatchSignature(const HttpRequest& like, const std::string& url, std::string& signatureFile,
                         std::string& reason);
