// Whom Schannel trusts: a list of authorities given to it replaces the system's store, so the list
// the network layer hands it carries the system's root store, every certificate of it, followed by
// the deployment's extra authorities.
#include "network/TrustPolicy.h"
#include "network/TrustStore.h"
#include "platform/SystemCertificates.h"

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Copies the encoded bytes out of the context, so the string outlives it and compares byte for
// byte with other DER strings.
std::string der(PCCERT_CONTEXT certificate)
{
    return std::string(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
}

std::string pemOf(const std::string& der)
{
    // The two calls follow the usual pattern: the first, with no buffer, reports the size needed;
    // the second fills the buffer.
    DWORD size = 0;
    const auto* bytes = reinterpret_cast<const BYTE*>(der.data());
    // With this flag the base64 text is wrapped in the BEGIN and END CERTIFICATE lines, so the
    // result is one PEM block.
    const DWORD flags = CRYPT_STRING_BASE64HEADER;
    ::CryptBinaryToStringA(bytes, static_cast<DWORD>(der.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    ::CryptBinaryToStringA(bytes, static_cast<DWORD>(der.size()), flags, text.data(), &size);
    // The second call reports the characters written without the terminating null, so the resize
    // drops it.
    text.resize(size);
    return text;
}

// The DER certificates of a PEM text, decoded by Windows itself.
std::vector<std::string> decodedBlocks(const std::string& pem)
{
    std::vector<std::string> blocks;
    const std::string end = "-----END CERTIFICATE-----";
    size_t from = 0;
    // Each search starts after the previous END marker, so blocks are taken in order and text
    // between them is skipped.
    for (size_t at; (at = pem.find("-----BEGIN CERTIFICATE-----", from)) != std::string::npos;) {
        const size_t stop = pem.find(end, at);
        // A BEGIN with no END after it ends the scan; the unterminated tail yields nothing.
        if (stop == std::string::npos)
            break;
        // The block keeps both marker lines, as the header flag expects.
        const std::string block = pem.substr(at, stop + end.size() - at);
        DWORD size = 0;
        ::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                               nullptr, &size, nullptr, nullptr);
        std::string bytes(size, '\0');
        // A block Windows cannot decode is skipped, so the result may hold fewer certificates than
        // the text has BEGIN lines.
        if (size &&
            ::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                   reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
            blocks.push_back(bytes.substr(0, size));
        from = stop + end.size();
    }
    return blocks;
}

// A self-signed root made for the test and put into the user's root store; taken out again.
class OwnRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BYTE name[256];
        DWORD nameSize = sizeof name;
        ASSERT_TRUE(::CertStrToNameA(X509_ASN_ENCODING, "CN=Selka Root Store Test", CERT_X500_NAME_STR,
                                     nullptr, name, &nameSize, nullptr));
        // The blob points into the local name buffer, which is used only within SetUp.
        CERT_NAME_BLOB subject{nameSize, name};
        PCCERT_CONTEXT made =
            ::CertCreateSelfSignCertificate(0, &subject, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(made, nullptr);
        // The DER is copied before the context is freed below.
        m_der = der(made);
        // The first argument is zero, so the current user's root store is opened.
        m_store = ::CertOpenSystemStoreW(0, L"ROOT");
        ASSERT_NE(m_store, nullptr);
        // Replacing an existing copy leaves a single copy on a repeated run; m_added receives the
        // store's own context, which TearDown deletes.
        ASSERT_TRUE(
            ::CertAddCertificateContextToStore(m_store, made, CERT_STORE_ADD_REPLACE_EXISTING, &m_added));
        ::CertFreeCertificateContext(made);
        // Written through at once, so that a store opened anew sees it.
        ::CertControlStore(m_store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }

    void TearDown() override
    {
        if (m_added)
            ::CertDeleteCertificateFromStore(m_added);
        // A second commit writes the deletion through to the persistent store.
        if (m_store) {
            ::CertControlStore(m_store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            ::CertCloseStore(m_store, 0);
        }
    }

    std::string m_der;
    HCERTSTORE m_store = nullptr;
    PCCERT_CONTEXT m_added = nullptr;
};

} // namespace

TEST_F(OwnRoot, TheSystemsRootStoreTravelsWholeInThePemList)
{
    const std::vector<std::string> roots = platform::systemRootCertificates();
    // The test's root must be among the system roots, which shows the store was read after the
    // commit in SetUp.
    EXPECT_NE(std::find(roots.begin(), roots.end(), m_der), roots.end());

    // An empty string adds no extra authorities, so the text holds the system's roots alone.
    const std::string pem = network::TrustStore::systemAuthoritiesPem(std::string());
    const std::vector<std::string> decoded = decodedBlocks(pem);
    ASSERT_EQ(decoded.size(), roots.size());
    int unlike = 0;
    // Compared position by position, so the PEM must keep the store's order; mismatches are
    // counted rather than stopping at the first.
    for (size_t i = 0; i < roots.size(); ++i)
        unlike += decoded[i] != roots[i];
    EXPECT_EQ(unlike, 0) << "certificates of the PEM text unlike the store's";
    EXPECT_EQ(network::TrustStore::countCertificates(pem), static_cast<int>(roots.size()));
}

TEST_F(OwnRoot, ThePolicyCountsOnlyTheDeploymentsAuthoritiesAsExtra)
{
    const std::string extra = pemOf(m_der);
    // The same certificate given twice counts as two, and being in the system store already does
    // not remove it from the extras.
    const auto policy = network::TrustPolicy::make(extra + extra);
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->extraAuthorities(), 2);
    EXPECT_EQ(network::TrustPolicy::make(std::string())->extraAuthorities(), 0);
}

TEST_F(OwnRoot, CertificatesOfAPemTextAreCountedWhenTheirBodyIsACertificate)
{
    const std::string good = pemOf(m_der);
    std::string garbled = good;
    // The first four characters of the body are replaced with characters outside base64, so the
    // body no longer decodes.
    garbled.replace(garbled.find('\n') + 1, 4, "!!!!");
    // Cut just before the END marker, leaving a block that never closes.
    const std::string unterminated = good.substr(0, good.find("-----END"));
    const struct
    {
        std::string pem;
        int count;
    } cases[] = {
        {good, 1},
        {"text before\n" + good + "between\n" + good, 2},
        {garbled, 0},
        {unterminated, 0},
        {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", 0},
        {std::string(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(network::TrustStore::countCertificates(c.pem), c.count) << c.pem;
}
