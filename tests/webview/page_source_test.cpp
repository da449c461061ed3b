/*
 * Tests page lookup from two sources: a table of brotli-compressed pages in memory and a folder on
 * disk. Both are asked through find(), whose result tests false for a page that cannot be served.
 */
#include "webview/page_source.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace quirn {
namespace {

std::vector<uint8_t> brotli(const std::string& text) {
  // Goes in as the buffer's capacity and comes back as the compressed length, which the resize
  // below relies on.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(PageSource, AddressesAreMadeAbsoluteAndTypedByExtension) {
  EXPECT_EQ(page_table_path("index.html"), "/index.html");
  EXPECT_EQ(page_table_path("/overlay.html"), "/overlay.html");
  EXPECT_EQ(page_table_path("/"), "/index.html");
  EXPECT_EQ(page_table_path(""), "/index.html");
  EXPECT_EQ(content_type_for("/a.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/main-Dg3nV2Rh.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/main-BzSuUQ-0.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/Nunito-VariableFont_wght-CfknUHFh.ttf"), "font/ttf");
  EXPECT_EQ(content_type_for("/assets/icon-CdL4jp0i.png"), "image/png");
  EXPECT_EQ(content_type_for("/vite.svg"), "image/svg+xml");
  // Without an extension the type falls back to generic binary.
  EXPECT_EQ(content_type_for("/README"), "application/octet-stream");
}

TEST(PageSource, EmbeddedPagesAreServedExpandedAndExactlyByPath) {
  std::string script = "console.log('overlay');";
  auto packed_script = brotli(script);
  auto packed_page = brotli("<!doctype html>");
  auto truncated = packed_script;
  // Half a stream cannot expand to the whole script, so this entry must be refused.
  truncated.resize(truncated.size() / 2);
  // The third field is the expanded size, 15 bytes for this page. The script has 23, so the last
  // entry's 24 must make its lookup fail although its data is intact.
  EmbeddedPage files[] = {{"/index.html", packed_page, 15},
                          {"/assets/overlay-vwUnrhT6.js", packed_script, script.size()},
                          {"/broken.js", truncated, script.size()},
                          {"/wrong-size.js", packed_script, script.size() + 1}};
  EmbeddedPages pages(files);
  auto found = pages.find("/assets/overlay-vwUnrhT6.js");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->body, script);
  EXPECT_EQ(found->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(pages.find("index.html")->body, "<!doctype html>");
  EXPECT_EQ(pages.find("/")->body, "<!doctype html>");
  // Paths match case-sensitively.
  EXPECT_FALSE(pages.find("/assets/OVERLAY-vwUnrhT6.js"));
  EXPECT_FALSE(pages.find("/missing.html"));
  EXPECT_FALSE(pages.find("/broken.js"));
  EXPECT_FALSE(pages.find("/wrong-size.js"));
}

TEST(PageSource, FolderPagesStayInsideTheirFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "root" / "assets");
  // The temporary stream closes at the end of the statement, so the text is on disk before any
  // lookup.
  std::ofstream(dir / "root" / "index.html") << "<p>hi</p>";
  // Lies beside the served root and really exists, so the misses below come from the folder's
  // boundary and not from an absent file.
  std::ofstream(dir / "secret.txt") << "secret";
  FolderPages pages(dir / "root");
  EXPECT_EQ(pages.find("/index.html")->body, "<p>hi</p>");
  EXPECT_FALSE(pages.find("/../secret.txt"));
  EXPECT_FALSE(pages.find("/assets/../../secret.txt"));
  // A directory is not a page, even though it exists.
  EXPECT_FALSE(pages.find("/assets"));
  EXPECT_FALSE(pages.find("/nothing.js"));
}

}  // namespace
}  // namespace quirn
