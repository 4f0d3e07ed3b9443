/*
 * Makes a throwaway CA and a set of good and deliberately unsuitable server certificates by
 * running the openssl tool. The work is done once per process, when a path is first asked for, and
 * the directory is removed with the static store at exit. The other functions build paths into
 * that directory or ask openssl for a reference fingerprint.
 */
#include "TestCertificates.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace TestCertificates {

namespace {

// Indexed by Kind, so the order must follow its values. The same names are used for the files made
// in Store.
const char* const kNames[] = {"valid", "expired", "wrongname", "selfsigned", "clientonly"};

// The brackets run the command in a subshell, so the redirection covers the whole "&&" chain and
// the cd ends with it.
void run(const std::string& command) {
  std::string full = "(" + command + ") >/dev/null 2>&1";
  if (std::system(full.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

struct Store {
  std::string dir;
  Store() {
    char tmpl[] = "/tmp/qrv_certs_XXXXXX";
    dir = mkdtemp(tmpl);
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Comes before the calls to issue(), which sign with this key.
    run("cd " + dir + " && openssl req -x509" + ec +
        " -keyout ca.key -out ca.pem -days 30 -subj '/CN=Quorvane Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    issue("valid", "DNS:localhost,IP:127.0.0.1", "serverAuth", "30");
    // A lifetime of -1 days puts the end date in the past.
    issue("expired", "DNS:localhost,IP:127.0.0.1", "serverAuth", "-1");
    // Only the alternative name differs; the subject is still localhost.
    issue("wrongname", "DNS:other.example", "serverAuth", "30");
    issue("clientonly", "DNS:localhost,IP:127.0.0.1", "clientAuth", "30");
    // Has the right names but is not signed by the CA, so ca.pem does not vouch for it.
    run("cd " + dir + " && openssl req -x509" + ec +
        " -keyout selfsigned.key -out selfsigned.pem -days 30 -subj /CN=localhost"
        " -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
  }
  ~Store() { std::filesystem::remove_all(dir); }

  void issue(const std::string& name, const std::string& san, const std::string& usage,
             const std::string& days) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // openssl reads it.
    std::ofstream(dir + "/" + name + ".ext")
        << "subjectAltName=" << san << "\nextendedKeyUsage=" << usage
        << "\nbasicConstraints=CA:FALSE\n";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("cd " + dir + " && openssl req" + ec + " -keyout " + name + ".key -out " + name +
        ".csr -subj /CN=localhost && openssl x509 -req -in " + name +
        ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days " + days + " -extfile " + name +
        ".ext -out " + name + ".pem");
  }
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

const std::string& dir() { return store().dir; }

const std::string& caFile() {
  static const std::string path = dir() + "/ca.pem";
  return path;
}

std::string certFile(Kind kind) { return dir() + "/" + kNames[kind] + ".pem"; }
std::string keyFile(Kind kind) { return dir() + "/" + kNames[kind] + ".key"; }

// Gives the tests a value worked out apart from the transport. The text after '=' loses its colons
// and line end: "AB:CD" becomes "ABCD".
std::string opensslFingerprint(Kind kind) {
  std::string cmd = "openssl x509 -noout -fingerprint -sha1 -in " + certFile(kind);
  FILE* p = popen(cmd.c_str(), "r");
  char line[256] = {};
  if (!p || !fgets(line, sizeof line, p)) throw std::runtime_error("fingerprint");
  pclose(p);
  std::string text(line);
  std::string out;
  for (char c : text.substr(text.find('=') + 1))
    if (c != ':' && c != '\n') out += c;
  return out;
}

}  // namespace TestCertificates
