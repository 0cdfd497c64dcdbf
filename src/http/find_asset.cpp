#include "http/embedded_assets.h"

namespace norvex {

const EmbeddedAsset* FindAsset(std::string_view path) {
  for (const EmbeddedAsset& asset : EmbeddedAssets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace norvex
