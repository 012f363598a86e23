#include "tls/client_credentials.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <string>
#include <string_view>

#include "platform/regular_file.h"

namespace zarvik {

namespace {

constexpr std::size_t kMaxPemFileBytes = 16u << 20;

// True when the PEM text has a private key block ("-----BEGIN PRIVATE
// KEY-----", "-----BEGIN RSA PRIVATE KEY-----", ...), which tells a file
// without a key from one whose key does not parse. OpenSSL 3's decoders
// report both the same way.
bool holdsPrivateKeyBlock(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kKeyEnd = "PRIVATE KEY-----";
  for (std::size_t at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at + 1)) {
    const std::size_t lineEnd = pem.find('\n', at);
    std::string_view line = pem.substr(at, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= kKeyEnd.size() && line.substr(line.size() - kKeyEnd.size()) == kKeyEnd) return true;
  }
  return false;
}

// The pass phrase callback of every PEM read: none is given. OpenSSL's
// default asks for one on the terminal and waits for ever, where the
// program runs unattended; declining makes an encrypted key one that does
// not parse.
int declinePassPhrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) { return 0; }

}  // namespace

CertificateStatus loadClientCredentials(const SharedString& certFile, ClientCredentials& credentials) {
  credentials = ClientCredentials{};
  ERR_clear_error();
  std::string pem;
  if (!readRegularFile(certFile.view(), kMaxPemFileBytes, pem)) return CertificateStatus::kMissingPemFile;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return CertificateStatus::kMissingPemFile;

  EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, declinePassPhrase, nullptr));
  if (!key) {
    ERR_clear_error();
    return holdsPrivateKeyBlock(pem) ? CertificateStatus::kInvalidPrivateKey : CertificateStatus::kMissingPrivateKey;
  }
  // The key may come after the certificates; read them from the start.
  static_cast<void>(BIO_reset(bio.get()));
  ERR_clear_error();
  X509Ptr certificate(PEM_read_bio_X509_AUX(bio.get(), nullptr, declinePassPhrase, nullptr));
  if (!certificate) {
    ERR_clear_error();
    return CertificateStatus::kInvalidCertificate;
  }
  X509StackPtr chain(sk_X509_new_null());
  while (chain) {
    X509Ptr next(PEM_read_bio_X509(bio.get(), nullptr, declinePassPhrase, nullptr));
    if (!next || sk_X509_push(chain.get(), next.get()) <= 0) break;
    static_cast<void>(next.release());  // the stack owns it now
  }
  if (chain && sk_X509_num(chain.get()) == 0) chain.reset();
  ERR_clear_error();
  credentials.key = std::move(key);
  credentials.certificate = std::move(certificate);
  credentials.chain = std::move(chain);
  return CertificateStatus::kOk;
}

std::shared_ptr<const ClientCredentials> readUsableClientCredentials(const SharedString& certFile) {
  auto credentials = std::make_shared<ClientCredentials>();
  const bool usable = loadClientCredentials(certFile, *credentials) == CertificateStatus::kOk &&
                      X509_check_private_key(credentials->certificate.get(), credentials->key.get()) == 1;
  ERR_clear_error();
  if (!usable) return nullptr;
  return credentials;
}

}  // namespace zarvik
