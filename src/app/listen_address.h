#pragma once
// The web wizard's listen address: parsing, classification and the host part of its URL.

#include <optional>
#include <string>

namespace norvex {

enum class AddressFamily { IPv4, IPv6 };
enum class AddressClass { Loopback, Unspecified, Reachable };

struct ListenAddress {
  std::string text;  // as given, after the localhost mapping
  AddressFamily family = AddressFamily::IPv4;
  AddressClass address_class = AddressClass::Loopback;
};

// Maps exactly "localhost" to "127.0.0.1"; every other text is kept.
std::string MapLocalhost(const std::string& text);

// An IPv4 or IPv6 text form accepted by inet_pton, classified; nullopt for anything else.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

// The IPv4 form of an IPv4-mapped IPv6 address ("::ffff:127.0.0.1" gives "127.0.0.1"),
// nullopt for every other address. An IPv6 socket with IPV6_V6ONLY set cannot bind one.
std::optional<std::string> MappedIPv4Form(const ListenAddress& address);

// The URL host: loopback of the same family for an unspecified address, else the text;
// bracketed when it contains ':'.
std::string UrlHost(const ListenAddress& address);

// The warning printed when the wizard listens on something other than loopback.
std::string ExposureWarning(const std::string& address_text, int port);

}  // namespace norvex
