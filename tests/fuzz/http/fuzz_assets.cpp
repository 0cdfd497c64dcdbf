// A one-row asset table for the fuzz build, which does not embed the web client.
#include "http/embedded_assets.h"

#include <iterator>

namespace norvex {
namespace {

constexpr unsigned char kIndexPage[] = {0x1f, 0x8b};
constexpr EmbeddedAsset kAssets[] = {
    {"/index.html", kIndexPage, sizeof kIndexPage, "text/html; charset=utf-8"},
};

}  // namespace

const std::span<const EmbeddedAsset> EmbeddedAssets(kAssets, std::size(kAssets));

}  // namespace norvex
