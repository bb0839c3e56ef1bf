// The PROXY protocol v2 header that kivd reads first on a trusted proxy's connections: what it
// believes, what it waits for, and what it refuses.
#include "engine/proxy_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kivd::parse_proxy_header;
using kivd::ProxyHeader;
using Kind = ProxyHeader::Kind;

namespace {

const std::string signature("\r\n\r\n\0\r\nQUIT\n", 12);

std::string big_endian16(std::size_t value) {
  return {static_cast<char>(value >> 8 & 0xff), static_cast<char>(value & 0xff)};
}

// Signature, version and command, family and protocol, the length of `rest`, then `rest`.
std::string header(unsigned char version_command, unsigned char family, const std::string& rest) {
  return signature + static_cast<char>(version_command) + static_cast<char>(family) +
         big_endian16(rest.size()) + rest;
}

const std::string ipv4_addresses = std::string("\xcb\x00\x71\x07", 4)    // 203.0.113.7
                                   + std::string("\x0a\x00\x00\x01", 4)  // 10.0.0.1
                                   + big_endian16(51234) + big_endian16(8444);

std::string ipv6_addresses(const std::string& source) {
  const std::string destination = std::string(15, '\0') + '\x01';  // ::1
  return source + destination + big_endian16(51234) + big_endian16(8444);
}

const std::string documentation_ipv6 =
    std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + '\x01';  // 2001:db8::1
const std::string mapped_ipv4 =
    std::string(10, '\0') + std::string("\xff\xff\xc0\x00\x02\x01", 6);  // 192.0.2.1

// Type, length, value.
std::string tlv(unsigned char type, const std::string& value) {
  return static_cast<char>(type) + big_endian16(value.size()) + value;
}

const std::string tls_client_hello_start("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);

struct HeaderCase {
  std::string name;
  std::string bytes;
  Kind kind;
  std::size_t size;  // what the parser says the header's length is (0: not told)
  std::string source = {};
};

std::vector<HeaderCase> cases() {
  const std::string tcp4 = header(0x21, 0x11, ipv4_addresses);
  const std::string largest = header(0x21, 0x11, ipv4_addresses + tlv(0x04, std::string(497, 'x')));
  return {
      {"Tcp4", tcp4, Kind::proxied, 28, "203.0.113.7"},
      {"Tcp6", header(0x21, 0x21, ipv6_addresses(documentation_ipv6)), Kind::proxied, 52,
       "2001:db8::1"},
      {"Tcp6MappedIpv4", header(0x21, 0x21, ipv6_addresses(mapped_ipv4)), Kind::proxied, 52,
       "192.0.2.1"},
      // What follows the header (the TLS handshake) is not part of it.
      {"Tcp4ThenTls", tcp4 + tls_client_hello_start, Kind::proxied, 28, "203.0.113.7"},
      {"Tcp4WithTlvs",
       header(0x21, 0x11, ipv4_addresses + tlv(0x04, "") + tlv(0x05, "unique-id-1234")),
       Kind::proxied, 28 + 3 + 17, "203.0.113.7"},
      {"LargestAccepted", largest, Kind::proxied, 16 + 512, "203.0.113.7"},
      // A health check: the connection's own address counts; addresses, if any, are skipped.
      {"LocalUnspec", header(0x20, 0x00, ""), Kind::local, 16},
      {"LocalWithAddresses", header(0x20, 0x11, ipv4_addresses), Kind::local, 28},

      {"Empty", "", Kind::incomplete, 16},
      {"PartOfTheSignature", signature.substr(0, 7), Kind::incomplete, 16},
      {"HeadWithoutAddresses", tcp4.substr(0, 16), Kind::incomplete, 28},
      {"AddressesCutShort", tcp4.substr(0, 27), Kind::incomplete, 28},
      {"LargestCutShort", largest.substr(0, 400), Kind::incomplete, 16 + 512},

      // The length is refused as soon as it is known, before any of it is read.
      {"Oversized",
       header(0x21, 0x11, ipv4_addresses + tlv(0x04, std::string(498, 'x'))).substr(0, 16),
       Kind::invalid, 16 + 513},
      {"LengthAtMost", signature + "\x21\x11\xff\xff", Kind::invalid, 16 + 65535},
      {"WrongSignature", "\r\n\r\n\0\r\nQUIZ\n" + std::string(4, '\0'), Kind::invalid, 0},
      {"TlsInsteadOfAHeader", tls_client_hello_start, Kind::invalid, 0},
      {"VersionOneText", "PROXY TCP4 203.0.113.7 10.0.0.1 51234 8444\r\n", Kind::invalid, 0},
      {"VersionOne", header(0x11, 0x11, ipv4_addresses), Kind::invalid, 28},
      {"VersionThree", header(0x31, 0x11, ipv4_addresses), Kind::invalid, 28},
      {"UnknownCommand", header(0x22, 0x11, ipv4_addresses), Kind::invalid, 28},
      // Relayed, but for a client kivd could not count.
      {"ProxyUnspec", header(0x21, 0x00, ""), Kind::invalid, 16},
      {"ProxyUdp4", header(0x21, 0x12, ipv4_addresses), Kind::invalid, 28},
      {"ProxyUnixStream", header(0x21, 0x31, std::string(216, 'u')), Kind::invalid, 16 + 216},
      {"Tcp4AddressesTooShort", header(0x21, 0x11, ipv4_addresses.substr(0, 8)), Kind::invalid, 24},
      {"Tcp6AddressesTooShort", header(0x21, 0x21, ipv4_addresses), Kind::invalid, 28},
  };
}

void PrintTo(const HeaderCase& row, std::ostream* out) { *out << row.name; }

class ProxyHeaderParse : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ProxyHeaderParse, SaysWhatTheBytesAre) {
  const HeaderCase& row = GetParam();
  const ProxyHeader parsed = parse_proxy_header(row.bytes);
  EXPECT_EQ(parsed.kind, row.kind);
  if (row.size != 0) {
    EXPECT_EQ(parsed.size, row.size);
  }
  EXPECT_EQ(parsed.source, row.source);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProxyHeaderParse, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
