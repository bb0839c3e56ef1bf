#pragma once
// What the kivd load programs share: their HTTPS client and the figures they print.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace kivd_bench {

// A machine-readable figure for bench/kivd/run: "@figure|name|value".
inline void figure(const std::string& name, double value, int decimals = 0) {
  std::printf("@figure|%s|%.*f\n", name.c_str(), decimals, value);
}

// A verifying keep-alive client of kivd on loopback.
inline std::unique_ptr<httplib::SSLClient> https_client(int port, const std::string& ca_file) {
  auto client = std::make_unique<httplib::SSLClient>("localhost", port);
  client->set_ca_cert_path(ca_file);
  client->enable_server_certificate_verification(true);
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_url_encode(false);
  return client;
}

// The reply's JSON body; throws unless the request got an answer with `status`.
inline nlohmann::json must(const httplib::Result& result, int status) {
  if (!result) throw std::runtime_error("request failed: " + httplib::to_string(result.error()));
  if (result->status != status)
    throw std::runtime_error("unexpected status " + std::to_string(result->status) + ": " +
                             result->body);
  return nlohmann::json::parse(result->body);
}

}  // namespace kivd_bench
