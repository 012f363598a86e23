#include "tls/client_credentials.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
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

TEST(ClientCredentials, AnEncryptedKeyIsInvalidWithoutAskingOnTheTerminal) {
  TempFolder folder("credentials");
  const TestIdentity identity = makeTestIdentity({});
  const std::string file = folder / "encrypted.pem";
  {
    const BioPtr bio(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio.get(), identity.key.get(), EVP_aes_256_cbc(), "x", 1, nullptr, nullptr),
              1);
    char* pem = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &pem);
    std::ofstream(file) << std::string(pem, static_cast<std::size_t>(length))
                        << certificatePem(identity.certificate.get());
  }
  // In a child whose controlling terminal is a pseudo-terminal, where a
  // pass phrase prompt would wait for an answer that never comes.
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ClientCredentials credentials;
    const CertificateStatus status = loadClientCredentials(SharedString(std::string_view(file)), credentials);
    ::_exit(status == CertificateStatus::kInvalidPrivateKey ? 0 : 1);
  }
  std::string shown;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    char buffer[256];
    if (::poll(&ready, 1, 20) == 1) {
      const ssize_t count = ::read(terminal, buffer, sizeof buffer);
      if (count > 0) shown.append(buffer, static_cast<std::size_t>(count));
    }
  }
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "still waiting after 5 s; the terminal showed: " << shown;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  }
  ::close(terminal);
}

}  // namespace

}  // namespace zarvik
