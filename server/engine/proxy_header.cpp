/*
 * Works out from the bytes a connection has sent so far whether they begin with a PROXY protocol
 * header, and whose connection it is. The parser keeps no state: on incomplete, the caller comes
 * back with the same bytes and more. Checks run from front to back, and each byte is read only
 * once the length is known to cover it.
 */
#include "engine/proxy_header.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

namespace kivd {

namespace {

// The length is given because the fifth byte is zero: built from the pointer alone, the view would
// end after four bytes.
constexpr std::string_view signature("\r\n\r\n\0\r\nQUIT\n", 12);

constexpr unsigned char version_2 = 0x20;
constexpr unsigned char command_local = 0x00;
constexpr unsigned char command_proxy = 0x01;
constexpr unsigned char tcp_over_ipv4 = 0x11;
constexpr unsigned char tcp_over_ipv6 = 0x21;

// Unsigned, as a plain char of 0x80 or more may be negative and would spoil the length sum.
unsigned char byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

template <std::size_t size>
std::array<unsigned char, size> bytes_at(std::string_view bytes, std::size_t at) {
  std::array<unsigned char, size> out;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), size, out.begin());
  return out;
}

ProxyHeader with_kind(ProxyHeader::Kind kind, std::size_t size) {
  ProxyHeader header;
  header.kind = kind;
  header.size = size;
  return header;
}

}  // namespace

ProxyHeader parse_proxy_header(std::string_view bytes) {
  using Kind = ProxyHeader::Kind;
  // What has come so far must be the signature's beginning, or the wait for more is pointless.
  const std::size_t compared = std::min(bytes.size(), signature.size());
  // Empty input passes as a beginning and is reported incomplete.
  if (bytes.substr(0, compared) != signature.substr(0, compared))
    return with_kind(Kind::invalid, 0);
  if (bytes.size() < proxy_header_head_bytes)
    return with_kind(Kind::incomplete, proxy_header_head_bytes);

  const unsigned char version_command = byte_at(bytes, 12);
  const unsigned char family_protocol = byte_at(bytes, 13);
  // High byte first: 0x01 0x02 gives 258, for a whole header of 274 bytes.
  const std::size_t tail = static_cast<std::size_t>(byte_at(bytes, 14)) << 8 | byte_at(bytes, 15);
  const std::size_t size = proxy_header_head_bytes + tail;
  // Refused before the tail is waited for, so no caller is asked to gather more than 528 bytes.
  if ((version_command & 0xf0) != version_2 || tail > proxy_header_max_tail_bytes)
    return with_kind(Kind::invalid, size);
  const unsigned char command = version_command & 0x0f;
  if (command != command_local && command != command_proxy) return with_kind(Kind::invalid, size);
  if (bytes.size() < size) return with_kind(Kind::incomplete, size);
  // LOCAL: the addresses, if any, are not looked at.
  if (command == command_local) return with_kind(Kind::local, size);

  ProxyHeader header = with_kind(Kind::proxied, size);
  constexpr std::size_t at = proxy_header_head_bytes;
  // Two addresses and two ports, 12 bytes here and 36 for IPv6, the source address first; a longer
  // tail carries TLVs.
  if (family_protocol == tcp_over_ipv4 && tail >= 2 * 4 + 2 * 2) {
    header.source = boost::asio::ip::address_v4(bytes_at<4>(bytes, at)).to_string();
  } else if (family_protocol == tcp_over_ipv6 && tail >= 2 * 16 + 2 * 2) {
    const boost::asio::ip::address_v6 source(bytes_at<16>(bytes, at));
    // As the connection itself would show it on an IPv4 socket: one client, one address.
    header.source =
        source.is_v4_mapped()
            ? boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, source).to_string()
            : source.to_string();
  } else {
    return with_kind(Kind::invalid, size);
  }
  return header;
}

}  // namespace kivd
