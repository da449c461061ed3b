/*
 * Turns a page address into a body and a content type, from a table of compressed files or from a
 * folder. Both lookups normalise the address first and take the content type from the result, so
 * "/" is served as HTML. A page that is missing or cannot be expanded gives nothing, not an error.
 */
#include "webview/page_source.h"

#include <brotli/decode.h>

#include <fstream>
#include <iterator>

namespace quirn {

std::string page_table_path(std::string_view address) {
  while (!address.empty() && address.front() == '/') address.remove_prefix(1);
  if (address.empty()) return "/index.html";
  return "/" + std::string(address);
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type TYPES[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The dot is part of the comparison, so "a.mjs" does not match ".js". Case counts too: "A.PNG"
  // gets the fallback type.
  for (const auto& t : TYPES)
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) return t.type;
  return "application/octet-stream";
}

std::optional<std::string> brotli_expand(std::span<const uint8_t> data, size_t size) {
  std::string out(size, '\0');
  // Holds the room available going in and the number of bytes written coming out, which is how a
  // short stream is noticed.
  size_t decoded = size;
  // BrotliDecoderDecompress fails when the output would not fit, so a stream
  // longer than `size` is refused as well as a shorter one.
  auto result = BrotliDecoderDecompress(data.size(), data.data(), &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  return out;
}

std::optional<Page> EmbeddedPages::find(std::string_view address) const {
  std::string path = page_table_path(address);
  for (const auto& file : files_) {
    if (file.path != path) continue;
    auto body = brotli_expand(file.brotli, file.size);
    if (!body) return std::nullopt;
    return Page{std::string(content_type_for(path)), std::move(*body)};
  }
  return std::nullopt;
}

std::optional<Page> FolderPages::find(std::string_view address) const {
  std::string path = page_table_path(address);
  // The leading "/" has to go: joining an absolute path to root_ would replace the root.
  std::filesystem::path relative = std::filesystem::path(path).relative_path();
  // Compares whole segments, so a name such as "a..b.js" is still found.
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  std::ifstream in(root_ / relative, std::ios::binary);
  // Opening a directory for reading can succeed, hence the separate test.
  if (!in || std::filesystem::is_directory(root_ / relative)) return std::nullopt;
  std::string body(std::istreambuf_iterator<char>(in), {});
  return Page{std::string(content_type_for(path)), std::move(body)};
}

}  // namespace quirn
