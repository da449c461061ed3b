// Shared by the desktop app's tests: a started `quirn` on the test display
// with a data folder of its own and the test pages.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/patience.h"
#include "support/temp_dir.h"
#include "support/x11_inspect.h"
#include "support/x11_session.h"

namespace quirn::testing {

inline std::filesystem::path test_pages(const std::string& name = "pages") {
  return std::filesystem::path(QUIRN_SOURCE_DIR) / "tests" / "app" / name;
}

inline std::unique_ptr<AppProcess> start_app(const std::filesystem::path& data_dir, const std::filesystem::path& log,
                                             std::vector<std::string> extra = {}, const std::string& pages = "pages",
                                             std::map<std::string, std::optional<std::string>> env = {}) {
  AppProcess::Options options;
  options.env = std::move(env);
  options.args = {"--data-dir", data_dir.string()};
  if (!pages.empty()) {
    options.args.push_back("--pages-dir");
    options.args.push_back(test_pages(pages).string());
  }
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.log_file = log;
  auto started = AppProcess::start(std::move(options));
  if (!started) {
    ADD_FAILURE() << started.error();
    return nullptr;
  }
  return std::move(*started);
}

// Rows of one SQL query on a database file, each row's columns joined by "|".
inline std::vector<std::string> query_rows(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        auto* text = sqlite3_column_text(stmt, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return rows;
}

// The index of the first log line containing `part` at or after `from`; -1.
inline int line_index(const std::vector<std::string>& lines, const std::string& part, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(part) != std::string::npos) return i;
  return -1;
}

// Waits for the error dialog a failed start shows before it ends (titled
// "Quirn", drawn, with the keyboard) and saves its picture as `screenshot`;
// the window's id, or a failure added to the test.
inline std::optional<uint64_t> wait_for_error_dialog(AppProcess& app, const std::string& screenshot) {
  auto dialog = wait_for_app_window(app.pid(), "quirn-error", PATIENCE);
  if (!dialog) {
    ADD_FAILURE() << "no error dialog\n" << app.log_text();
    return std::nullopt;
  }
  auto facts = window_facts(*dialog);
  if (!facts) {
    ADD_FAILURE() << "the error dialog went away";
    return std::nullopt;
  }
  EXPECT_EQ(facts->title, "Quirn");
  EXPECT_TRUE(wait_for_drawn(facts->x, facts->y, facts->width, facts->height, 4, PATIENCE));
  save_screenshot(artifacts_dir() / screenshot, facts->x, facts->y, facts->width, facts->height);
  EXPECT_TRUE(app.running()) << "the start waits for the person to read the message";
  EXPECT_TRUE(wait_for_active_window(*dialog, PATIENCE));
  return dialog;
}

#define QUIRN_SKIP_WITHOUT_DESKTOP()                                                \
  do {                                                                              \
    if (auto why = ::quirn::testing::ensure_window_manager()) GTEST_SKIP() << *why; \
  } while (0)

// Skips a test of the built-in web UI when ui/dist was not built into the app
// (it then serves no index.html). Call once the main window's page has loaded.
#define QUIRN_SKIP_WITHOUT_WEB_UI(app)                                                              \
  do {                                                                                              \
    if ((app).log_text().find("Page not found: quirn://localhost/index.html") != std::string::npos) \
      GTEST_SKIP() << "the web UI (ui/dist) was not built into this program";                       \
  } while (0)

}  // namespace quirn::testing
