/*
 * Holds the version text for --version, help and run results.
 */
#pragma once

namespace norvex {

inline constexpr const char kNorvexSetupVersion[] = "26.0.0~pre1921.485353610";

}  // namespace norvex
