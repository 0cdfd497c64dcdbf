#pragma once
// The web wizard's setup URL.

#include <string>
#include <string_view>

namespace norvex {

// Copies ASCII letters, digits, "-", ".", "_" and "~"; every other byte becomes "%XX"
// (upper-case hexadecimal).
std::string PercentEncode(std::string_view text);

// "http://<host>:<port>/?token=<percent-encoded token>"
std::string BuildSetupUrl(const std::string& url_host, int port, std::string_view token);

}  // namespace norvex
