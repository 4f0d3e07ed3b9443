// The local service's data-protocol admin routes, over plain HTTP/1.0 on the
// web API's loopback port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

namespace node_test {

class DPAdmin {
 public:
  explicit DPAdmin(uint16_t webPort) : m_port(webPort) {}

  // The reply's body; throws when the status is not 200.
  std::string request(const std::string& method, const std::string& path, const std::string& body = "") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      throw std::runtime_error("connect to the admin port");
    }
    const std::string text = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t n = send(fd, text.data() + sent, text.size() - sent, 0);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    const size_t split = reply.find("\r\n\r\n");
    if (reply.compare(0, 12, "HTTP/1.1 200") != 0 && reply.compare(0, 12, "HTTP/1.0 200") != 0)
      throw std::runtime_error(path + ": " + reply);
    return split == std::string::npos ? "" : reply.substr(split + 4);
  }
  std::string post(const std::string& route, const std::string& json) {
    return request("POST", "/_admin/dp/" + route, json);
  }
  rapidjson::Document state() {
    rapidjson::Document doc;
    doc.Parse(request("GET", "/_admin/dp/state").c_str());
    return doc;
  }
  // The open link of a node, or null.
  static const rapidjson::Value* node(const rapidjson::Document& state, uint32_t did) {
    for (const auto& n : state["nodes"].GetArray())
      if (n["did"].IsUint() && n["did"].GetUint() == did) return &n;
    return nullptr;
  }

 private:
  uint16_t m_port;
};

}  // namespace node_test
