#pragma once
// The PROXY protocol's binary header (version 2), which HAProxy in TCP mode sends first on each
// connection it opens to kivd (`send-proxy-v2`): the client's address, which the connection
// itself no longer shows. Only version 2 is read; a text header (version 1) is refused.

#include <cstddef>
#include <string>
#include <string_view>

namespace kivd {

// The fixed part: the 12-byte signature, version and command, family and protocol, and the
// length of what follows.
inline constexpr std::size_t proxy_header_head_bytes = 16;
// Addresses and TLVs after the fixed part, at most: TCP over IPv6 takes 36 bytes, and what
// HAProxy adds as TLVs (no SSL details in TCP mode) stays far below this.
inline constexpr std::size_t proxy_header_max_tail_bytes = 512;

struct ProxyHeader {
  enum class Kind {
    incomplete,  // more bytes are needed: `size` says how many in all, once the head is there
    invalid,     // not a version 2 header, or one kivd does not accept: close the connection
    local,       // the proxy's own connection (a health check): its own address counts
    proxied,     // a client's connection relayed over TCP: `source` is the client's address
  };
  Kind kind = Kind::invalid;
  std::size_t size = proxy_header_head_bytes;  // the whole header's length, TLVs included
  std::string source;                          // proxied: the client's IP address, as text
};

// Reads the header at the start of `bytes`; whatever follows it is not looked at. A relayed
// connection whose client address is not TCP over IPv4 or IPv6 (UNSPEC, UNIX, UDP) is invalid:
// kivd would not know whom to count it for.
ProxyHeader parse_proxy_header(std::string_view bytes);

}  // namespace kivd
