// Signed patch files: what a launcher with the publisher's key accepts and refuses.
#include "patch/download/PatchSignature.h"

#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace {

// A fresh Ed25519 key pair: the private key as a PEM file in `folder`, the public key in Base64.
struct KeyPair
{
    // The PEM file written by makeKey.
    std::string privateFile;
    // Produced by PublicKeyOfPrivateKeyFile, so each test also covers that function.
    std::string publicBase64;
};

// OpenSSL results are checked with EXPECT, so a failed step is reported and the function still
// returns a pair.
KeyPair makeKey(TempGameFolder& folder, const std::string& name)
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_keygen(ctx, &key), 1);
    EVP_PKEY_CTX_free(ctx);
    KeyPair pair;
    pair.privateFile = folder.file(name + ".pem");
    FILE* file = std::fopen(pair.privateFile.c_str(), "wb");
    EXPECT_EQ(PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(file);
    EVP_PKEY_free(key);
    std::string reason;
    EXPECT_TRUE(PublicKeyOfPrivateKeyFile(pair.privateFile, pair.publicBase64, reason)) << reason;
    return pair;
}

// Signs the SHA-256 digest of content together with name and returns the signature line the signer
// produces.
std::string sign(const KeyPair& key, const std::string& name, const std::string& content)
{
    std::string line, reason;
    EXPECT_TRUE(SignPatchContent(key.privateFile, name, Sha256Of(content), line, reason)) << reason;
    return line;
}

} // namespace

TEST(PatchSignature, AcceptsOnlyTheSignedContentUnderItsOwnNameAndKey)
{
    TempGameFolder folder;
    const KeyPair publisher = makeKey(folder, "publisher");
    const KeyPair other = makeKey(folder, "other");
    const std::string archive = "PK\x03\x04 level one archive";
    const std::string name = "pc/jscs/202612160001.zip";
    // The signature binds the name as well as the digest, so the same bytes under another name
    // must fail.
    const std::string good = sign(publisher, name, archive);

    struct Case
    {
        const char* label;
        std::string key;
        std::string name;
        std::string content;
        std::string signature;
        bool accepted;
    };
    // The CR LF row drops the line's last character and appends "\r\n", so either line ending is
    // accepted. Another channel or a newer level's name fails even with unchanged bytes and a
    // genuine signature.
    const std::vector<Case> cases = {
        {"good signature", publisher.publicBase64, name, archive, good, true},
        {"signature file with CR LF", publisher.publicBase64, name, archive,
         good.substr(0, good.size() - 1) + "\r\n", true},
        {"wrong key", other.publicBase64, name, archive, good, false},
        {"modified archive", publisher.publicBase64, name, archive + "x", good, false},
        {"missing signature", publisher.publicBase64, name, archive, "", false},
        {"malformed signature", publisher.publicBase64, name, archive, "not base64 at all\n", false},
        {"signed by another key", publisher.publicBase64, name, archive, sign(other, name, archive), false},
        // An older level's signed archive served under a newer level's name.
        {"replayed under a newer name", publisher.publicBase64, "pc/jscs/202612160002.zip", archive, good,
         false},
        {"replayed in another channel", publisher.publicBase64, "pc/zazoru/202612160001.zip", archive, good,
         false},
    };
    for (const Case& c : cases) {
        PatchPublicKey key;
        ASSERT_TRUE(key.setBase64(c.key)) << c.label;
        std::string reason;
        EXPECT_EQ(VerifyPatchSignature(key, c.name, Sha256Of(c.content), c.signature, reason), c.accepted)
            << c.label << ": " << reason;
        // reason stays empty exactly when the signature is accepted and explains every refusal.
        EXPECT_EQ(reason.empty(), c.accepted) << c.label;
    }
}

TEST(PatchSignature, VersionFileOfAnOlderLevelDoesNotPassForANewerText)
{
    TempGameFolder folder;
    const KeyPair publisher = makeKey(folder, "publisher");
    const std::string name = "pc/jscs/2026OrvVerInfo_New.ver";
    // The version text itself is signed, so a signature for "202612160002" under the same name
    // must not pass for "202612160003".
    const std::string old = sign(publisher, name, "202612160002");
    PatchPublicKey key;
    ASSERT_TRUE(key.setBase64(publisher.publicBase64));
    std::string reason;
    EXPECT_TRUE(VerifyPatchSignature(key, name, Sha256Of("202612160002"), old, reason)) << reason;
    EXPECT_FALSE(VerifyPatchSignature(key, name, Sha256Of("202612160003"), old, reason));
}

TEST(PatchSignature, FileDigestMatchesTheDigestOfItsContent)
{
    TempGameFolder folder;
    // 3 MiB + 17 bytes, so the digest of the file spans several reads, ending with a partial one.
    const std::string content(3 * 1024 * 1024 + 17, 'z'); // more than one read block
    folder.write("big.zip", content);
    std::string digest;
    ASSERT_TRUE(Sha256OfFile(folder.file("big.zip"), digest));
    EXPECT_EQ(digest, Sha256Of(content));
    // A file that cannot be opened gives false.
    EXPECT_FALSE(Sha256OfFile(folder.file("missing.zip"), digest));
}

TEST(PatchSignature, PublicKeyMustBeThirtyTwoBase64Bytes)
{
    struct Case
    {
        const char* label;
        std::string text;
        bool valid;
    };
    // 44 Base64 characters with one '=' of padding decode to 32 bytes.
    const std::string valid32 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    // One trailing line end is allowed. Fewer bytes or a character outside Base64 are refused, and
    // a refused text leaves the key empty.
    const std::vector<Case> cases = {
        {"32 bytes", valid32, true},
        {"32 bytes and a line end", valid32 + "\n", true},
        {"empty", "", false},
        {"31 bytes", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ==", false},
        {"not Base64", "!!qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", false},
    };
    for (const Case& c : cases) {
        PatchPublicKey key;
        EXPECT_EQ(key.setBase64(c.text), c.valid) << c.label;
        EXPECT_EQ(key.empty(), !c.valid) << c.label;
    }
    // A key that could not be read refuses everything instead of checking nothing.
    PatchPublicKey broken;
    broken.setBase64("garbage");
    std::string reason;
    // An empty key from a failed setBase64 makes verification return false.
    EXPECT_FALSE(VerifyPatchSignature(broken, "pc/jscs/a.zip", Sha256Of("a"), "", reason));
}

TEST(PatchSignature, SignatureUrlKeepsTheQueryBehindIt)
{
    // ".sig" goes onto the path, before any "?" query, so the signature is fetched with the same
    // query as its file.
    EXPECT_EQ(SignatureUrl("https://h/pc/jscs/2026OrvVerInfo_New.ver?t=17"),
              "https://h/pc/jscs/2026OrvVerInfo_New.ver.sig?t=17");
    EXPECT_EQ(SignatureUrl("https://h/pc/jscs/202612160001.zip"), "https://h/pc/jscs/202612160001.zip.sig");
}
