// A test certificate authority and server certificates, made with the
// openssl command in a temporary folder the first time they are asked for.
#pragma once

#include <string>

namespace TestCertificates {

enum Kind { Valid, Expired, WrongName, SelfSigned, ClientOnly };

// The folder (removed at exit) and the CA's PEM file.
const std::string& dir();
const std::string& caFile();
// PEM files of the server certificate (with its chain) and its key.
std::string certFile(Kind kind);
std::string keyFile(Kind kind);
// SHA-1 of the certificate as the openssl command prints it, colons removed.
std::string opensslFingerprint(Kind kind);

}  // namespace TestCertificates
