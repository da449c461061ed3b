// Where the windows' pages come from: the web UI's files embedded in the
// program (Brotli-compressed at build time), or, for tests, a folder.
//
// A page address is made absolute ("index.html" -> "/index.html", "/" ->
// "/index.html") and looked up exactly; the body is served expanded, with the
// content type its extension names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quirn {

struct EmbeddedPage {
  std::string_view path;            // "/assets/main-Dg3nV2Rh.js"
  std::span<const uint8_t> brotli;  // the stored (compressed) bytes
  size_t size = 0;                  // the expanded size
};

// The table generated from ui/dist (empty when the web UI was not built);
// linked into the app only.
std::span<const EmbeddedPage> embedded_page_files();

struct Page {
  std::string content_type;
  std::string body;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The page at `path`, or nothing (the shell answers 404).
  virtual std::optional<Page> find(std::string_view path) const = 0;
};

class EmbeddedPages : public PageSource {
 public:
  explicit EmbeddedPages(std::span<const EmbeddedPage> files) : files_(files) {}
  std::optional<Page> find(std::string_view path) const override;
  bool empty() const { return files_.empty(); }

 private:
  std::span<const EmbeddedPage> files_;
};

// Files below a folder; a path with a ".." segment finds nothing.
class FolderPages : public PageSource {
 public:
  explicit FolderPages(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<Page> find(std::string_view path) const override;

 private:
  std::filesystem::path root_;
};

// "/index.html" for "", "/" and "index.html"; otherwise the path with one
// leading "/".
std::string page_table_path(std::string_view address);

// "text/html; charset=utf-8" for ".html", ...; "application/octet-stream"
// for an extension not listed.
std::string_view content_type_for(std::string_view path);

// The expanded bytes, or nothing when `data` is not a whole Brotli stream
// that expands to exactly `size` bytes.
std::optional<std::string> brotli_expand(std::span<const uint8_t> data, size_t size);

}  // namespace quirn
