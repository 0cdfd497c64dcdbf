/*
 * Turns the text of a listen address into a family and a class, from which the other functions
 * derive the URL host and spot IPv4-mapped forms. Parsing takes numeric addresses only, so
 * "localhost" has to go through MapLocalhost first. Results keep the text as it was given.
 */
#include "app/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace norvex {
namespace {

constexpr std::uint8_t kIPv4LoopbackFirstOctet = 127;

AddressClass ClassifyIPv4(const in_addr& address) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
  if (bytes[0] == kIPv4LoopbackFirstOctet) return AddressClass::Loopback;
  if (address.s_addr == htonl(INADDR_ANY)) return AddressClass::Unspecified;
  return AddressClass::Reachable;
}

AddressClass ClassifyIPv6(const in6_addr& address) {
  if (IN6_IS_ADDR_LOOPBACK(&address)) return AddressClass::Loopback;
  if (IN6_IS_ADDR_UNSPECIFIED(&address)) return AddressClass::Unspecified;
  return AddressClass::Reachable;
}

}  // namespace

std::string MapLocalhost(const std::string& text) {
  return text == "localhost" ? std::string("127.0.0.1") : text;
}

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return ListenAddress{text, AddressFamily::IPv4, ClassifyIPv4(v4)};
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return ListenAddress{text, AddressFamily::IPv6, ClassifyIPv6(v6)};
  }
  return std::nullopt;
}

std::optional<std::string> MappedIPv4Form(const ListenAddress& address) {
  if (address.family != AddressFamily::IPv6) return std::nullopt;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.text.c_str(), &v6) != 1 || !IN6_IS_ADDR_V4MAPPED(&v6)) {
    return std::nullopt;
  }
  constexpr std::size_t kMappedIPv4Offset = 12;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, v6.s6_addr + kMappedIPv4Offset, text, sizeof text);
  return std::string(text);
}

std::string UrlHost(const ListenAddress& address) {
  std::string host = address.text;
  if (address.address_class == AddressClass::Unspecified) {
    host = address.family == AddressFamily::IPv6 ? "::1" : "127.0.0.1";
  }
  // Brackets keep the colons of an IPv6 host apart from the one before the port, as in [::1].
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host;
}

std::string ExposureWarning(const std::string& address_text, int port) {
  const std::string p = std::to_string(port);
  return "Warning: listening on " + address_text +
         " instead of the default 127.0.0.1. The setup wizard executes privileged commands as "
         "root and speaks plain HTTP, so the setup token in the URL is the only access control; "
         "only do this on a trusted network.\nConsider forwarding the port over SSH instead, "
         "which keeps the wizard on loopback and encrypts the connection:\n  ssh -L " +
         p + ":127.0.0.1:" + p + " root@<this-host>\n";
}

}  // namespace norvex
