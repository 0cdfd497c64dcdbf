// Parsing of request heads, headers, bodies and the access checks, without sockets.
#include <gtest/gtest.h>

#include <stdexcept>

#include "http/http_request.h"
#include "http/http_response.h"
#include "http/request_access.h"
#include "http/ws_handshake.h"

namespace norvex {
namespace {

// The offset from FindHeadEnd is handed straight to ParseRequestHead, as the two are meant to be
// used together. Input without a blank line throws a text of its own, so a broken test string
// can't pass for one of the parser's "HTTP: ..." errors.
HttpRequest Parse(const std::string& bytes) {
  auto end = FindHeadEnd(bytes);
  if (!end) throw std::logic_error("test request has no blank line");
  return ParseRequestHead(bytes, *end);
}

// An empty result means that nothing was thrown, so the case tables can write "" for success. Only
// exceptions derived from std::exception are turned into text.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(HttpRequestHead, SplitsRequestLineHeadAndRest) {
  // The target holds a blank on purpose: the method ends at the first blank of the line and the
  // version starts after the last, so everything between them is the target. The head keeps its
  // closing blank line, and the bytes after it go to rest.
  HttpRequest request = Parse("GET /a b?x=1 HTTP/1.1\r\nHost: h\r\n\r\nleft");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/a b?x=1");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.head, "GET /a b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(request.rest, "left");
}

TEST(HttpRequestHead, RejectsMalformedRequestLines) {
  // A request line needs two blanks; these have none or one. Each string still ends in a blank
  // line, so that Parse gets as far as ParseRequestHead.
  for (const char* bytes : {"\r\n\r\n", "GET\r\n\r\n", "GET /\r\n\r\n", "GET/ HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(ErrorOf([&] { Parse(bytes); }), "HTTP: malformed request line") << bytes;
  }
}

TEST(HttpRequestHead, FindsTheEndOnlyAtABlankLine) {
  EXPECT_FALSE(FindHeadEnd("GET / HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_FALSE(FindHeadEnd("GET / HTTP/1.1\nHost: x\n"));
  // Bare line feeds end lines too.
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\n\nbody"), 16u);
  // The result is the offset just past the blank line, where the body starts: 14 bytes of request
  // line and 1 line feed, 7 of "Host: x" and 2 for its end, then 1 for the blank line make 25.
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\nHost: x\r\n\nbody"), 25u);
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.1\r\n\r\nbody"), 18u);
}

TEST(HttpRequestBody, ContentLengthRules) {
  struct Case {
    const char* header;
    std::size_t length;
    const char* error;
  };
  // A missing or blank value counts as 0, and leading zeros are still decimal. The limit itself,
  // 65536, is accepted and one more is not. A number too long for 64 bits must be reported as too
  // large, not wrap round to a small length.
  const Case cases[] = {
      {"", 0, ""},
      {"Content-Length:\r\n", 0, ""},
      {"Content-Length:   \r\n", 0, ""},
      {"Content-Length: 0\r\n", 0, ""},
      {"content-length: 65536\r\n", 65536, ""},
      {"Content-Length: 00012\r\n", 12, ""},
      {"Content-Length: 65537\r\n", 0, "HTTP: request body too large"},
      {"Content-Length: 99999999999999999999999999\r\n", 0, "HTTP: request body too large"},
      {"Content-Length: 12a\r\n", 0, "HTTP: invalid Content-Length header"},
      {"Content-Length: -1\r\n", 0, "HTTP: invalid Content-Length header"},
      {"Content-Length: 1 2\r\n", 0, "HTTP: invalid Content-Length header"},
  };
  for (const Case& c : cases) {
    // Each header brings its own line end, so the last "\r\n" is the blank line, also in the row
    // without a header.
    HttpRequest request = Parse(std::string("POST / HTTP/1.1\r\n") + c.header + "\r\n");
    std::size_t length = 0;
    // When ParseBodyLength throws, the assignment never happens and length stays 0, which is why
    // the error rows expect 0.
    EXPECT_EQ(ErrorOf([&] { length = ParseBodyLength(request, kRequestBodyLimit); }), c.error)
        << c.header;
    EXPECT_EQ(length, c.length) << c.header;
  }
}

TEST(HttpHeaders, LookupRules) {
  HttpRequest request = Parse(
      "GET / HTTP/1.1\r\n"
      "Upgrade : websocket\r\n"
      "no colon here\r\n"
      "X-Blank: \t padded value \t\r\n"
      "HOST: first\r\n"
      "Host: second\r\n"
      "Empty:\r\n"
      "\r\n"
      "After: body\r\n");
  struct Case {
    const char* name;
    // nullopt means that the header is absent; an empty view means that it is there without a
    // value.
    std::optional<std::string_view> value;
  };
  // Names match without regard to case but are not trimmed, while values lose blanks and tabs at
  // both ends. Of two Host lines the first wins, and the line without a colon is skipped without
  // ending the search.
  const Case cases[] = {
      {"Upgrade", std::nullopt},  // the name is "Upgrade " with its blank
      {"Upgrade ", "websocket"},
      {"x-blank", "padded value"},
      {"host", "first"},
      {"Empty", ""},
      {"After", std::nullopt},  // past the blank line
      {"no colon here", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindHeader(request, c.name), c.value) << c.name;
}

TEST(HttpHeaders, AHeadWithoutLineEndsHasNoHeaders) {
  EXPECT_EQ(FindHeaderInHead("GET / HTTP/1.1", "Host"), std::nullopt);
  // The Host line has no line end, so it doesn't count as a header.
  EXPECT_EQ(FindHeaderInHead("GET / HTTP/1.1\r\nHost: x", "Host"), std::nullopt);
}

TEST(HttpHeaders, EqualsIgnoreCaseComparesAsciiOnly) {
  EXPECT_TRUE(EqualsIgnoreCase("WebSocket", "websocket"));
  EXPECT_FALSE(EqualsIgnoreCase("websocket", "websockets"));
  EXPECT_FALSE(EqualsIgnoreCase("a", "\xc1"));  // 'A' | 0x80 is not 'a'
  EXPECT_FALSE(EqualsIgnoreCase("[", "{"));     // 0x5b and 0x7b differ by 0x20
}

TEST(HttpUpgrade, RecognisesWebSocketUpgrades) {
  struct Case {
    const char* method;
    const char* headers;
    bool upgrade;
  };
  // Connection is a comma-separated list whose trimmed entries must match as a whole, hence
  // "Upgraded" fails. The header values ignore case, the method does not. No row has a
  // Sec-WebSocket-Key, so this check does not depend on one.
  const Case cases[] = {
      {"GET", "Upgrade: websocket\r\nConnection: Upgrade\r\n", true},
      {"GET", "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n", true},
      {"GET", "Upgrade: websocket\r\nConnection: keep-alive,\tupgrade ,x\r\n", true},
      {"GET", "Upgrade: websocket\r\nConnection: keep-alive\r\n", false},
      {"GET", "Upgrade: websocket\r\nConnection: Upgraded\r\n", false},
      {"GET", "Upgrade: websocket\r\n", false},
      {"GET", "Upgrade : websocket\r\nConnection: Upgrade\r\n", false},
      {"GET", "Upgrade: h2c\r\nConnection: Upgrade\r\n", false},
      {"get", "Upgrade: websocket\r\nConnection: Upgrade\r\n", false},
      {"POST", "Upgrade: websocket\r\nConnection: Upgrade\r\n", false},
  };
  for (const Case& c : cases) {
    HttpRequest request = Parse(std::string(c.method) + " /ws HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(IsWebSocketUpgrade(request), c.upgrade) << c.method << " " << c.headers;
  }
}

TEST(QueryToken, DecodesValues) {
  struct Case {
    const char* raw;
    const char* decoded;
  };
  // Decoding is a single pass in which a "%" without two hex digits stays as it is. In "%%41" the
  // first "%" is followed by "%4" and is kept, then "%41" becomes "A".
  const Case cases[] = {
      {"a%2Bb", "a+b"}, {"a+b", "a b"},   {"a%2bb", "a+b"}, {"abc%", "abc%"},
      {"ab%4", "ab%4"}, {"%zz", "%zz"},   {"%41%42", "AB"}, {"%", "%"},
      {"%%41", "%A"},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeQueryValue(c.raw), c.decoded) << c.raw;
}

TEST(QueryToken, FindsTheTokenInAnyPiece) {
  // The token contains "+" and "/", so a comparison without decoding would fail the escaped rows.
  const std::string token = "a+b/c";
  struct Case {
    std::string query;
    bool carries;
  };
  // The query is split at "&", and a wrong token doesn't end the search for a right one. The name
  // must be exactly "token", and the whole decoded value has to match, not just a prefix.
  const Case cases[] = {
      {"token=a%2Bb%2Fc", true},
      {"token=a%2bb/c", true},
      {"x=1&token=bad&token=a%2Bb/c", true},
      {"token=a+b/c", false},  // '+' is a blank
      {"", false},
      {"token=", false},
      {"Token=a%2Bb/c", false},
      {"xtoken=a%2Bb/c", false},
      {"token=a%2Bb/cd", false},
      {"token=a%2Bb/", false},
      {"token=a%2Bb/c&", true},
  };
  for (const Case& c : cases) EXPECT_EQ(QueryCarriesToken(c.query, token), c.carries) << c.query;
}

TEST(OriginCheck, OriginMustBeHttpAndTheHost) {
  struct Case {
    const char* origin;
    const char* host;
    bool matches;
  };
  const Case cases[] = {
      {"http://127.0.0.1:19101", "127.0.0.1:19101", true},
      {"http://10.0.0.5:19101", "127.0.0.1:19101", false},
      {"HTTP://127.0.0.1:19101", "127.0.0.1:19101", false},
      {"https://127.0.0.1:19101", "127.0.0.1:19101", false},
      {"", "127.0.0.1:19101", false},
      {"http://", "", false},
      {"http://127.0.0.1:19101/", "127.0.0.1:19101", false},
      {"http://[::1]:19101", "[::1]:19101", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginMatchesHost(c.origin, c.host), c.matches) << c.origin << " / " << c.host;
  }
}

TEST(HttpResponseBytes, StatusHeadersLengthAndClose) {
  // The caller's headers keep their order, and the builder itself appends Content-Length, counted
  // from the body, and Connection: close.
  EXPECT_EQ(BuildHttpResponse("HTTP/1.1 200 OK", "hi", {{"A", "1"}, {"B", "two"}}),
            "HTTP/1.1 200 OK\r\nA: 1\r\nB: two\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  EXPECT_EQ(BuildHttpResponse("HTTP/1.1 403 Forbidden", "Forbidden\n", {}),
            "HTTP/1.1 403 Forbidden\r\nContent-Length: 10\r\nConnection: close\r\n\r\nForbidden\n");
}

}  // namespace
}  // namespace norvex
