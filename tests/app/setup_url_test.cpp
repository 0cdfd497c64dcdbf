/*
 * Checks how the setup URL is put together and what is said about the address being listened on.
 * ParseListenAddress turns text into a classified address or nothing, UrlHost derives the host
 * part from it, and BuildSetupUrl joins host, port and percent-encoded token. The name localhost
 * is refused by the parser, so MapLocalhost has to run before it.
 */
#include "app/setup_url.h"

#include <gtest/gtest.h>

#include <string>

#include "app/listen_address.h"
#include "base/secret.h"

namespace norvex {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElseInUpperCaseHex) {
  // The byte pair ff 00 is built with an explicit length, because a plain literal would end at the
  // NUL and the %00 would go untested.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"!@#$%", "%21%40%23%24%25"},
      {"a b/?&=", "a%20b%2F%3F%26%3D"},
      {std::string("\xff\x00", 2), "%FF%00"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

TEST(PercentEncode, TokenNeedsEncodingOnlyForItsPunctuation) {
  const std::string token = GenerateSecret(256);
  const std::string encoded = PercentEncode(token);
  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      // Skips the two hex digits, and the loop's own step skips the '%': \"%21\" becomes 0x21,
      // which is '!'.
      i += 2;
    } else {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(encoded[i])));
      decoded += encoded[i];
    }
  }
  EXPECT_EQ(decoded, token);
}

TEST(BuildSetupUrl, JoinsHostPortAndEncodedToken) {
  EXPECT_EQ(BuildSetupUrl("[::1]", 8080, "aB3!%"), "http://[::1]:8080/?token=aB3%21%25");
}

TEST(ListenAddress, ClassifiesAndBuildsTheUrlHost) {
  struct Case {
    std::string text;
    AddressClass address_class;
    std::string url_host;
  } cases[] = {
      {"127.0.0.1", AddressClass::Loopback, "127.0.0.1"},
      {"127.1.2.3", AddressClass::Loopback, "127.1.2.3"},
      {"::1", AddressClass::Loopback, "[::1]"},
      {"0:0:0:0:0:0:0:1", AddressClass::Loopback, "[0:0:0:0:0:0:0:1]"},
      {"0.0.0.0", AddressClass::Unspecified, "127.0.0.1"},
      {"::", AddressClass::Unspecified, "[::1]"},
      {"::ffff:127.0.0.1", AddressClass::Reachable, "[::ffff:127.0.0.1]"},
      {"fe80::1", AddressClass::Reachable, "[fe80::1]"},
      {"192.168.1.10", AddressClass::Reachable, "192.168.1.10"},
      {"128.0.0.1", AddressClass::Reachable, "128.0.0.1"},
  };
  for (const Case& c : cases) {
    const auto address = ParseListenAddress(c.text);
    // Has to be fatal: the lines below dereference the optional.
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(address->address_class, c.address_class) << c.text;
    EXPECT_EQ(UrlHost(*address), c.url_host) << c.text;
  }
}

TEST(ListenAddress, RefusesNamesAndMalformedAddresses) {
  for (const char* text : {"localhost", "LOCALHOST", "example.org", "127.1", "1.2.3.4.5",
                           "256.0.0.1", "::1%lo", "[::1]", "", " 127.0.0.1"}) {
    EXPECT_FALSE(ParseListenAddress(text)) << text;
  }
}

TEST(ListenAddress, MapsOnlyLowerCaseLocalhost) {
  EXPECT_EQ(MapLocalhost("localhost"), "127.0.0.1");
  EXPECT_EQ(MapLocalhost("LOCALHOST"), "LOCALHOST");
  EXPECT_EQ(MapLocalhost("localhost."), "localhost.");
}

TEST(ExposureWarning, FillsAddressAndPortButNotTheHostPlaceholder) {
  EXPECT_EQ(ExposureWarning("0.0.0.0", 8443),
            "Warning: listening on 0.0.0.0 instead of the default 127.0.0.1. The setup wizard "
            "executes privileged commands as root and speaks plain HTTP, so the setup token in "
            "the URL is the only access control; only do this on a trusted network.\n"
            "Consider forwarding the port over SSH instead, which keeps the wizard on loopback "
            "and encrypts the connection:\n  ssh -L 8443:127.0.0.1:8443 root@<this-host>\n");
}

}  // namespace
}  // namespace norvex
