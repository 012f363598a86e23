#include "tls/client_credentials.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/temp_folder.h"
#include "support/test_pki.h"

namespace zarvik {

namespace {

TEST(ClientCredentials, ReadsKeyCertificateAndChainOrSaysWhatIsMissing) {
  TempFolder folder("credentials");
  const TestChain chain = makeTestChain({});
  const X509* leaf = chain.leaf.certificate.get();
  const X509* intermediate = chain.intermediate.certificate.get();
  const std::string garbledKey = folder / "garbled.pem";
  {
    std::ofstream out(garbledKey);
    out << "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n" << certificatePem(leaf);
  }
  const struct {
    const char* label;
    std::string file;
    CertificateStatus status;
    int chainLength;
  } cases[] = {
      {"key, certificate and chain",
       writePemFile(folder.path(), "full.pem", {leaf, intermediate}, chain.leaf.key.get()), CertificateStatus::kOk, 1},
      {"key and certificate", writePemFile(folder.path(), "pair.pem", {leaf}, chain.leaf.key.get()),
       CertificateStatus::kOk, 0},
      {"certificate only", writePemFile(folder.path(), "cert.pem", {leaf}), CertificateStatus::kMissingPrivateKey, 0},
      {"key only", writePemFile(folder.path(), "key.pem", {}, chain.leaf.key.get()),
       CertificateStatus::kInvalidCertificate, 0},
      {"key that does not parse", garbledKey, CertificateStatus::kInvalidPrivateKey, 0},
      {"no such file", folder / "missing.pem", CertificateStatus::kMissingPemFile, 0},
      {"a folder", folder.path().string(), CertificateStatus::kMissingPemFile, 0},
      {"no name", "", CertificateStatus::kMissingPemFile, 0},
  };
  for (const auto& c : cases) {
    ClientCredentials credentials;
    EXPECT_EQ(loadClientCredentials(SharedString(std::string_view(c.file)), credentials), c.status) << c.label;
    if (c.status != CertificateStatus::kOk) continue;
    ASSERT_TRUE(credentials.key && credentials.certificate) << c.label;
    EXPECT_EQ(X509_cmp(credentials.certificate.get(), leaf), 0) << c.label;
    EXPECT_EQ(credentials.chain ? sk_X509_num(credentials.chain.get()) : 0, c.chainLength) << c.label;
  }
}

}  // namespace

}  // namespace zarvik
