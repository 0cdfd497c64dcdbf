#pragma once
// The catalog operation: PostgreSQL prepared, the catalog created or reused, the marker
// written and, for the web wizard, the core services enabled.

#include <filesystem>

#include "host/package_manager.h"
#include "setup/step_io.h"

namespace norvex {

inline constexpr const char* kMarkedCatalogInvalid =
    "The catalog marker exists but the configured catalog could not be validated. Check "
    "PostgreSQL and the Director catalog configuration before retrying.";

// The two front-ends check the catalog in different orders.
enum class CatalogOrder {
  // The marker's file status first; a marked catalog is only checked and its core services
  // enabled. Otherwise PostgreSQL, the catalog, the marker and the core services.
  WebStep,
  // The marker through the absence test, then PostgreSQL in any case; a marked catalog is
  // checked and reused. The core services are the flow's own later stage.
  TerminalStage,
};

// 0 on success, else the status of the first failing command or what io.Fail returned.
// Throws std::runtime_error "Cannot inspect catalog initialization marker: <reason>" when
// the web order cannot stat the marker.
int SetUpCatalog(StepIo& io, PackageManager pm, const std::filesystem::path& marker,
                 CatalogOrder order);

}  // namespace norvex
