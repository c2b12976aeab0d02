/*
 * Signs and verifies patch files with Ed25519 through OpenSSL. What is signed is never the file
 * itself but a short text that SignedPatchText builds from the file's published name and its
 * SHA-256 digest, so both sides must hash the same bytes and use the same name. Keys and
 * signatures travel as Base64 of their raw 32 and 64 bytes. Signatures are fetched from the file's
 * URL with kSignatureSuffix inserted before any query. Sha256Stream hashes in pieces and starts
 * over after each finish.
 */
#include "patch/download/PatchSignature.h"

#include "network/HttpClient.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Size of a raw Ed25519 public key; the signature below is 64 bytes.
constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// Deleters that let unique_ptr release the OpenSSL objects on every return path.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::string toBase64(const std::string& raw)
{
    // EVP_EncodeBlock writes 4 characters per 3-byte group plus a NUL, so 32 bytes need 44 + 1.
    std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    // Drops the NUL and keeps only the characters written.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Decodes Base64 that must stand for exactly `expected` bytes (padding included).
bool fromBase64(std::string text, size_t expected, std::string& raw)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // The length must match exactly: 32 bytes encode to 44 characters and 64 bytes to 88.
    if (text.empty() || text.size() % 4 != 0 || text.size() != 4 * ((expected + 2) / 3))
        return false;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    const size_t padding =
        (text.size() >= 1 && text.back() == '=') + (text.size() >= 2 && text[text.size() - 2] == '=');
    // For 32 bytes, 44 characters decode to 33 with one '=', so 33 - 1 must equal 32.
    if (static_cast<size_t>(n) - padding != expected)
        return false;
    raw = decoded.substr(0, expected);
    return true;
}

Pkey loadPrivateKey(const std::string& path, std::string& reason)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = "cannot open the private key file " + path;
        return nullptr;
    }
    Pkey key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    // A PEM private key of any other type is refused, since verification only builds Ed25519
    // public keys.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        reason = "not an Ed25519 private key in PEM form: " + path;
        return nullptr;
    }
    return key;
}

} // namespace

bool PatchPublicKey::setBase64(const std::string& base64)
{
    // Cleared first, so a failed decode leaves the key empty, which VerifyPatchSignature refuses.
    m_raw.clear();
    std::string raw;
    if (!fromBase64(base64, kKeyBytes, raw))
        return false;
    m_raw = raw;
    return true;
}

std::string SignedPatchText(const std::string& name, const std::string& digest)
{
    // A fixed heading keeps these signatures from meaning anything in another protocol that
    // might share the key; the name and digest follow on their own lines.
    std::string hex;
    static const char* const digits = "0123456789abcdef";
    // Each byte becomes two lowercase hex digits, high nibble first: 0x3a gives "3a".
    for (unsigned char c : digest) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return "selka patch file signature 1\n" + name + "\n" + hex + "\n";
}

std::string Sha256Of(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // length receives the digest size, 32 for SHA-256.
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool Sha256OfFile(const std::string& path, std::string& digest)
{
    // A 1 MiB buffer, reused for every read.
    std::vector<char> buffer(1 << 20);
    return Sha256OfFile(path, buffer, digest, nullptr);
}

struct Sha256Stream::Context
{
    MdCtx ctx{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : m_context(new Context)
{
    // m_ok stays false if the context could not be made or initialised, so later updates do
    // nothing and finish fails.
    m_ok = m_context->ctx && EVP_DigestInit_ex(m_context->ctx.get(), EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream()
{
    delete m_context;
}

bool Sha256Stream::update(const void* data, size_t size)
{
    // Once a step fails, m_ok stays false and no further data is fed.
    m_ok = m_ok && EVP_DigestUpdate(m_context->ctx.get(), data, size) == 1;
    return m_ok;
}

bool Sha256Stream::finish(std::string& digest)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = m_ok && EVP_DigestFinal_ex(m_context->ctx.get(), out, &length) == 1;
    if (ok)
        digest.assign(reinterpret_cast<const char*>(out), length);
    // The context is initialised again, so the same stream can hash a new input after finish.
    m_ok = m_context->ctx && EVP_DigestInit_ex(m_context->ctx.get(), EVP_sha256(), nullptr) == 1;
    return ok;
}

bool Sha256OfFile(const std::string& path, std::vector<char>& buffer, std::string& digest,
                  const std::function<void(size_t)>& read)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    Sha256Stream hash;
    // An empty buffer would make fread return 0 at once and hash nothing, so it fails instead.
    bool ok = !buffer.empty();
    size_t n = 0;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        ok = hash.update(buffer.data(), n);
        // read, when given, is told the size of each chunk as it is hashed.
        if (read)
            read(n);
    }
    // A loop that ended on a read error rather than at end of file fails the whole hash.
    ok = ok && !std::ferror(file);
    std::fclose(file);
    return ok && hash.finish(digest);
}

bool VerifyPatchSignature(const PatchPublicKey& key, const std::string& name, const std::string& digest,
                          const std::string& signatureFile, std::string& reason)
{
    if (key.empty()) {
        reason = "no public key";
        return false;
    }
    if (signatureFile.empty()) {
        reason = "no signature";
        return false;
    }
    std::string signature;
    if (!fromBase64(signatureFile, kSignatureBytes, signature)) {
        reason = "malformed signature";
        return false;
    }
    Pkey pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.raw().data()), kKeyBytes));
    MdCtx ctx(EVP_MD_CTX_new());
    const std::string text = SignedPatchText(name, digest);
    // EVP_DigestVerify with no digest named is Ed25519's one-shot mode over the whole text.
    const bool ok = pkey && ctx &&
                    EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size()) == 1;
    if (!ok)
        reason = "signature does not match";
    return ok;
}

bool SignPatchContent(const std::string& privateKeyFile, const std::string& name, const std::string& digest,
                      std::string& signatureLine, std::string& reason)
{
    Pkey key = loadPrivateKey(privateKeyFile, reason);
    if (!key)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    const std::string text = SignedPatchText(name, digest);
    std::string signature(kSignatureBytes, '\0');
    size_t length = signature.size();
    // An Ed25519 signature must be exactly 64 bytes; any other length counts as a failure.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        length != kSignatureBytes) {
        reason = "signing failed";
        return false;
    }
    // The line ends with a newline, and fromBase64 strips trailing line ends and spaces when the
    // line is read back.
    signatureLine = toBase64(signature) + "\n";
    return true;
}

bool PublicKeyOfPrivateKeyFile(const std::string& privateKeyFile, std::string& base64, std::string& reason)
{
    Pkey key = loadPrivateKey(privateKeyFile, reason);
    if (!key)
        return false;
    std::string raw(kKeyBytes, '\0');
    size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != kKeyBytes) {
        reason = "cannot read the public key";
        return false;
    }
    base64 = toBase64(raw);
    return true;
}

std::string SignatureUrl(const std::string& url)
{
    const size_t query = url.find('?');
    if (query == std::string::npos)
        return url + kSignatureSuffix;
    // Example: "a/x.zip?t=1" becomes "a/x.zip" followed by the suffix and then "?t=1", so the
    // query still applies to the signature's URL.
    return url.substr(0, query) + kSignatureSuffix + url.substr(query);
}

bool FetchPatchSignature(const HttpRequest& like, const std::string& url, std::string& signatureFile,
                         std::string& reason)
{
    // A copy of the caller's request. URL, output, headers, range and resume are reset below, so
    // the copy keeps only the caller's remaining settings.
    HttpRequest request(like);
    request.url = SignatureUrl(url);
    request.outputFile.clear();
    request.bodySink = nullptr;
    // A few bytes, but a close must still be heard while they come: only whether to go on is
    // asked of the caller's progress function, without a total, so the bar stays where the
    // file left it.
    request.progress = [&like](int64_t, int64_t, int64_t, int64_t) {
        return !like.abortRequested() && (!like.progress || like.progress(0, 0, 0, 0));
    };
    request.headers.clear();
    request.range.clear();
    request.resume = false;
    request.maxBodyBytes = 64 * 1024; // a signature is a line of Base64
    const HttpResponse response = PerformHttpRequest(request);
    if (response.result != HTTP_RESULT_SUCCESS || response.status != 200) {
        reason = std::string("no signature (") + HttpResultName(response.result) + ", " +
                 HttpStatusText(response.status) + ")";
        return false;
    }
    // The body is returned unparsed; decoding and the checks happen in VerifyPatchSignature.
    signatureFile = response.body;
    return true;
}
