#pragma once
// The file of --result-file: made whole beside its final name and renamed into place,
// readable by its owner only.

#include <filesystem>
#include <string>

namespace norvex {

class ResultFile {
 public:
  // Checks at once that a file can be made in the directory of path (one is made and
  // removed again). Throws std::runtime_error "cannot write the result file <path>: <reason>".
  explicit ResultFile(std::filesystem::path path);

  // Writes text to a new file of mode 0600 in the same directory and renames it over the
  // path, so that a reader sees the old document or the whole new one. Throws
  // std::runtime_error as above.
  void Write(const std::string& text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace norvex
