/*
 * Keeps a private certificate authority and a server certificate signed by it as four PEM files in
 * one directory, creating or renewing only what no longer holds up. EnsureCertificates drives it
 * all: it loads the CA pair, replaces it if unusable, then tests the server pair against that CA
 * and the wanted hosts. New pairs go through NewKey, Issue and WritePair, which replaces each file
 * by a rename. The CA must be settled first, since the server certificate is verified against its
 * key and signed with it. OpenSSL's error queue is shared by all these steps, so they clear it
 * after expected failures to keep later messages truthful.
 */
#include "tools/gm-devserver/Certificate.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace GmDevServer {

namespace fs = std::filesystem;
using Platform::Error;
using Platform::Result;

namespace {

// These deleters let unique_ptr release OpenSSL objects on every early return. The pointer types
// are aliased below.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

constexpr long kCaDays = 3650;
constexpr long kServerDays = 397;
// Seven days are 604800 seconds. A certificate with less than that left counts as used up, so a
// 397-day server certificate is replaced by a run from about day 390 on.
constexpr long kRenewBeforeSeconds = 7L * 24 * 3600;

// Reports the earliest queued error, usually the root cause, and drops the rest so they can't show
// up in a later message. With an empty queue the text is just `what`.
std::string OpenSslError(std::string_view what) {
    std::string text(what);
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

// Gives nullopt only when the file can't be opened. An empty file gives an empty string, which the
// PEM readers then turn down.
std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Writes through a temporary file and a rename, so a reader never sees half a file.
Result<bool> WriteFile(const fs::path& path, const std::string& content, mode_t mode) {
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the target in one step. A leftover from an interrupted run is removed first,
    // because O_EXCL refuses an existing file.
    const fs::path temporary = path.string() + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Error{"cannot create " + temporary.string() + ": " + std::strerror(errno)};
    // The mode given to open is cut down by the process's umask; fchmod sets exactly the one asked
    // for.
    bool ok = ::fchmod(fd, mode) == 0;
    size_t written = 0;
    // write may take only part of the data or be interrupted by a signal. The loop goes on from
    // what was written and simply retries on EINTR; any other failure ends it.
    while (ok && written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    // The data is flushed to disk before the rename, so that a crash can't leave the final name on
    // a file whose content never arrived.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so the descriptor is closed even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Taken before the unlink, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error{"cannot write " + path.string() + ": " + reason};
    }
    return true;
}

// Missing, unreadable and malformed files all come back as null, which the caller treats as a
// reason to make a new certificate.
X509Ptr LoadCertificate(const fs::path& path) {
    const auto text = ReadFile(path);
    if (!text) return nullptr;
    // The BIO reads straight from the string without copying it, so text has to outlive bio. The
    // order of declaration sees to that.
    BioPtr bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return cert;
}

KeyPtr LoadKey(const fs::path& path) {
    const auto text = ReadFile(path);
    if (!text) return nullptr;
    BioPtr bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    return key;
}

// The pointer obtained here belongs to the BIO and the bytes have no terminating zero, so they are
// copied by length before the caller frees the BIO.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

Result<std::string> CertificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return Error{OpenSslError("cannot encode certificate")};
    return BioText(bio.get());
}

// No cipher is passed, so the key is written unencrypted and the file mode chosen in WritePair is
// what keeps other users from reading it.
Result<std::string> KeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Error{OpenSslError("cannot encode private key")};
    return BioText(bio.get());
}

/// Valid now and for at least `marginSeconds` more.
bool IsCurrent(X509* cert, long marginSeconds) {
    time_t now = std::time(nullptr);
    time_t later = now + marginSeconds;
    // X509_cmp_time returns 0 for a time it can't read, which fails both strict comparisons, so
    // such a certificate counts as not current.
    return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 &&
           X509_cmp_time(X509_get0_notAfter(cert), &later) > 0;
}

bool CoversHost(X509* cert, const std::string& host) {
    // A host that is not an IP address makes this call return something other than 1 and falls
    // through to the name check. Only 1 means a match in both calls, as errors are negative.
    if (X509_check_ip_asc(cert, host.c_str(), 0) == 1) return true;
    return X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
}

// Null on failure; callers have to check before using the key.
KeyPtr NewKey() { return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

bool AddExtension(X509* cert, X509V3_CTX* context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    if (!extension) return false;
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    X509_EXTENSION_free(extension);
    return ok;
}

// Lets OpenSSL's own parser decide, for IPv4 and IPv6 alike. A host name fails to parse, and the
// error this queues is expected, so it is cleared.
bool IsIpAddress(const std::string& host) {
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
    ERR_clear_error();
    if (!address) return false;
    ASN1_OCTET_STRING_free(address);
    return true;
}

/// A certificate for `key`, signed by `issuerKey` (itself when `issuer` is null: the CA).
Result<X509Ptr> Issue(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                      long days, const std::vector<std::pair<int, std::string>>& extensions) {
    X509Ptr cert(X509_new());
    if (!cert) return Error{OpenSslError("cannot allocate certificate")};
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(cert.get(), 2);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    // A random 120-bit serial needs no counter on disk and makes a repeat under the same CA
    // practically impossible. It is written straight into the certificate's own serial field.
    if (!serial || BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return Error{OpenSslError("cannot make a serial number")};
    // Starting an hour in the past lets clients whose clocks run somewhat behind accept a fresh
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    // The key must be set before the extensions, because the subject key identifier "hash" is
    // computed from it.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Brawnfield development"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // The name is copied, so both subject entries have to be in place by now; for the CA this
    // makes issuer and subject the same.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells the extension code whose key identifiers to use: the certificate's own for
    // the subject, the issuer's for the authority.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions)
        if (!AddExtension(cert.get(), &context, nid, value))
            return Error{OpenSslError("cannot add certificate extension " + value)};
    // Signing comes last, as it covers everything set above; a later change would break the
    // signature.
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return Error{OpenSslError("cannot sign certificate")};
    return cert;
}

// Both texts are encoded before either file is touched, so an encoding failure leaves the old pair
// intact. If the run stops between the two writes, the new key no longer fits the old certificate,
// which EnsureCertificates notices next time and makes a new pair.
Result<bool> WritePair(X509* cert, EVP_PKEY* key, const fs::path& certPath, const fs::path& keyPath) {
    auto keyText = KeyPem(key);
    if (!keyText) return Error{keyText.ErrorMessage()};
    auto certText = CertificatePem(cert);
    if (!certText) return Error{certText.ErrorMessage()};
    if (auto written = WriteFile(keyPath, *keyText, 0600); !written) return written;
    return WriteFile(certPath, *certText, 0644);
}

}  // namespace

CertificateFiles CertificateFilesIn(const fs::path& dir) {
    return {dir / "ca.pem", dir / "ca-key.pem", dir / "server.pem", dir / "server-key.pem"};
}

Result<CertificateFiles> EnsureCertificates(const fs::path& dir, std::span<const std::string> extraHosts,
                                            const LogSink& log) {
    const CertificateFiles files = CertificateFilesIn(dir);
    // The three loopback hosts are always covered. Extra hosts that are empty or already listed
    // are skipped, so the alternative names hold no repeats.
    std::vector<std::string> hosts = {"localhost", "127.0.0.1", "::1"};
    for (const auto& host : extraHosts)
        if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end())
            hosts.push_back(host);

    // The CA: reused when its certificate and key belong together and it is still valid.
    X509Ptr ca = LoadCertificate(files.caCertificate);
    KeyPtr caKey = LoadKey(files.caKey);
    const bool caUsable = ca && caKey && X509_check_private_key(ca.get(), caKey.get()) == 1 &&
                          X509_check_ca(ca.get()) > 0 && IsCurrent(ca.get(), kRenewBeforeSeconds);
    // Failed checks may leave errors queued; they are expected here and must not turn up in a
    // later message.
    ERR_clear_error();
    bool newCa = false;
    if (!caUsable) {
        // Logged only when a certificate file is there to be replaced, so a first run doesn't
        // complain about one.
        if (fs::exists(files.caCertificate))
            log("certificates: " + files.caCertificate.string() + " is unusable; making a new CA");
        caKey = NewKey();
        if (!caKey) return Error{OpenSslError("cannot generate the CA key")};
        // The null issuer makes this certificate self-signed. pathlen:0 lets it sign end
        // certificates but no further CAs, and its subject key identifier is what the server
        // certificate's authority identifier refers to.
        auto issued = Issue(caKey.get(), "Brawnfield gm-devserver CA", nullptr, caKey.get(), kCaDays,
                            {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                             {NID_subject_key_identifier, "hash"}});
        if (!issued) return Error{issued.ErrorMessage()};
        ca = std::move(*issued);
        if (auto written = WritePair(ca.get(), caKey.get(), files.caCertificate, files.caKey); !written)
            return Error{written.ErrorMessage()};
        log("certificates: created CA " + files.caCertificate.string() + " (clients trust this file)");
        newCa = true;
    } else {
        ::chmod(files.caKey.c_str(), 0600);  // a key copied in with looser rights is tightened
    }

    // The server certificate: reused when it belongs to its key, was signed by this CA and covers every host.
    X509Ptr server = newCa ? nullptr : LoadCertificate(files.serverCertificate);
    KeyPtr serverKey = newCa ? nullptr : LoadKey(files.serverKey);
    // Stays empty as long as the certificate can be kept; otherwise it holds the reason that ends
    // up in the log.
    std::string reason;
    if (!server || !serverKey) {
        reason = "missing";
    } else if (X509_check_private_key(server.get(), serverKey.get()) != 1 ||
               X509_verify(server.get(), caKey.get()) != 1) {
        // Also covers a certificate and key that don't belong together. X509_verify checks only
        // the signature, which is why the dates get a test of their own.
        reason = "not signed by the CA";
    } else if (!IsCurrent(server.get(), kRenewBeforeSeconds)) {
        reason = "expired or expiring";
    } else {
        // The loop doesn't stop at the first gap, so with several uncovered hosts the reason names
        // the last one.
        for (const auto& host : hosts)
            if (!CoversHost(server.get(), host)) reason = "does not cover " + host;
    }
    ERR_clear_error();
    if (reason.empty()) {
        ::chmod(files.serverKey.c_str(), 0600);
        return files;
    }

    // A reissue also makes a new key instead of keeping the old one.
    serverKey = NewKey();
    if (!serverKey) return Error{OpenSslError("cannot generate the server key")};
    std::string altNames;
    for (const auto& host : hosts) {
        if (!altNames.empty()) altNames += ",";
        altNames += (IsIpAddress(host) ? "IP:" : "DNS:") + host;
    }
    // Signed with the CA's key and limited to serving TLS. keyid:always makes issuing fail if the
    // CA has no subject key identifier to point to.
    auto issued = Issue(serverKey.get(), "gm-devserver", ca.get(), caKey.get(), kServerDays,
                        {{NID_basic_constraints, "critical,CA:FALSE"},
                         {NID_key_usage, "critical,digitalSignature"},
                         {NID_ext_key_usage, "serverAuth"},
                         {NID_subject_alt_name, altNames},
                         {NID_subject_key_identifier, "hash"},
                         {NID_authority_key_identifier, "keyid:always"}});
    if (!issued) return Error{issued.ErrorMessage()};
    if (auto written = WritePair(issued->get(), serverKey.get(), files.serverCertificate, files.serverKey);
        !written)
        return Error{written.ErrorMessage()};
    log("certificates: issued " + files.serverCertificate.string() + " for " + altNames + " (previous one " +
        reason + ")");
    return files;
}

}  // namespace GmDevServer
