#pragma once
// The web client's files, compiled into the program as gzip-compressed bytes.
// The table itself is generated at build time (src/web/tools/generate-assets.mjs).

#include <cstddef>
#include <span>
#include <string_view>

namespace norvex {

struct EmbeddedAsset {
  std::string_view path;          // absolute URL path, e.g. "/index.html"
  const unsigned char* data;      // gzip-compressed bytes
  std::size_t size;               // number of compressed bytes
  std::string_view content_type;  // e.g. "text/html; charset=utf-8"
};

// Every file of the built client: the index page first, then pictures, fonts, the
// style sheet and the script.
extern const std::span<const EmbeddedAsset> EmbeddedAssets;

// The row whose path equals `path` byte for byte, or nullptr.
const EmbeddedAsset* FindAsset(std::string_view path);

}  // namespace norvex
