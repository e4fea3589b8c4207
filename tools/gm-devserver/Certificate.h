#pragma once
// The server's TLS identity: a small certificate authority of its own and a server certificate it signs.
// Clients trust the CA file (ca.pem); the server certificate can then be reissued without touching them.

#include <filesystem>
#include <span>
#include <string>

#include "platform/core/Result.h"
#include "tools/gm-devserver/Log.h"

namespace GmDevServer {

struct CertificateFiles {
    std::filesystem::path caCertificate;      ///< ca.pem: what clients trust
    std::filesystem::path caKey;              ///< ca-key.pem, mode 0600
    std::filesystem::path serverCertificate;  ///< server.pem
    std::filesystem::path serverKey;          ///< server-key.pem, mode 0600
};

/// Names the four files inside `dir`; touches nothing.
CertificateFiles CertificateFilesIn(const std::filesystem::path& dir);

/// Makes sure `dir` holds a usable CA and a server certificate for localhost, 127.0.0.1 and ::1 (plus
/// `extraHosts`: names or IP addresses) signed by it. Valid files are reused as they are. The server
/// certificate is reissued from the kept CA when it is missing, unreadable, not signed by that CA, expires
/// within a week or lacks a host; a new CA is made only when the CA files themselves are unusable.
/// Private keys are written with mode 0600. Each file created is logged.
Platform::Result<CertificateFiles> EnsureCertificates(const std::filesystem::path& dir,
                                                      std::span<const std::string> extraHosts,
                                                      const LogSink& log);

}  // namespace GmDevServer
