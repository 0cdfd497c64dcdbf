#pragma once
// The checks a request must pass: the Host it names, and for a WebSocket the token in the
// query and the Origin.

#include <string>
#include <string_view>

namespace norvex {

// Decodes one query value: %XX (either case) to its byte, '+' to a blank, anything
// else (a '%' without two hex digits too) copied.
std::string DecodeQueryValue(std::string_view value);

// Whether any "token=" piece of the query decodes to exactly `token`. The comparison
// takes the same time whatever the bytes are.
bool QueryCarriesToken(std::string_view query, std::string_view token);

// Whether origin is exactly "http://" + host, with a non-empty host.
bool OriginMatchesHost(std::string_view origin, std::string_view host);

// Whether a Host value names this machine's loopback interface: localhost (case ignored),
// an IPv4 address of 127/8 in dotted decimal, or [::1], each with or without a port.
bool IsLoopbackHostName(std::string_view host);

}  // namespace norvex
