// What a damaged store becomes: the rows and ids the new file holds after a
// start carried it over, what the notice counts, and what a damaged file
// still in use answers.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "services/store/database_service.h"
#include "support/store_faults.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr int HISTORY = 300;
constexpr int WORDS = 150;    // ids 1-150; 151-155 were given out and deleted
constexpr int PROMPTS = 120;  // ids 1-120; 121-125 were given out and deleted
constexpr int SHORTCUTS = 3;

// Long ids: the index of the ids spans several pages.
std::string history_id(int i) { return fmt::format("entry-{:0>40}", i); }
std::string history_text(int i) { return fmt::format("said {} {}", i, std::string(150, 'a' + i % 26)); }
int64_t history_time(int i) { return 1'700'000'000'000 + i * 60'000; }
std::string word(int i) { return fmt::format("word-{:0>30}", i); }

// A store of every kind of row, closed. Row i of a kind has id i + 1.
void make_store(const fs::path& dir) {
  auto db = *DatabaseService::open(dir);
  for (int i = 0; i < HISTORY; ++i)
    ASSERT_TRUE(db->add_transcription(history_id(i), history_text(i), history_time(i), 1000, "transcribe"));
  for (int i = 0; i < WORDS + 5; ++i) ASSERT_EQ(db->add_vocabulary_word(word(i))->id, i + 1);
  for (int i = 0; i < PROMPTS + 5; ++i)
    ASSERT_EQ(db->add_prompt(fmt::format("p{}", i), std::string(400, 'c'), "[]")->id, i + 1);
  for (int64_t id = WORDS + 1; id <= WORDS + 5; ++id) ASSERT_TRUE(*db->remove_vocabulary_word(id));
  for (int64_t id = PROMPTS + 1; id <= PROMPTS + 5; ++id) ASSERT_TRUE(*db->delete_prompt(id));
  for (const char* keys : {"F6", "F7", "F8"}) ASSERT_TRUE(db->add_shortcut(keys, "transcribe"));
  ASSERT_TRUE(db->save_user_profile("a profile", HISTORY));
  ASSERT_TRUE(db->set_llm_config("provider", "openai"));
}

void break_pages(const fs::path& file, const std::vector<int64_t>& pages) {
  ASSERT_FALSE(pages.empty());
  for (int64_t page : pages) testing::break_store_page(file, page);
}

std::vector<int64_t> leaves(const fs::path& file, const std::string& tree) {
  return testing::store_pages(file, tree, "leaf");
}

// The figures of a carry-over's notice: what follows "carried into a new one: ".
std::string figures_of(const std::optional<std::string>& notice) {
  const std::string lead = "carried into a new one: ";
  if (!notice || notice->find(lead) == std::string::npos) return "no carry-over: " + notice.value_or("no notice");
  std::string figures = notice->substr(notice->find(lead) + lead.size());
  if (figures.ends_with(".")) figures.pop_back();
  return figures;
}

struct Held {
  int64_t history = 0, words = 0, prompts = 0, shortcuts = 0;
};

// What the new file holds; every row is checked against what was written.
Held check_rows(DatabaseService& db) {
  Held held;
  auto history = db.get_history(-1);
  EXPECT_TRUE(history) << history.error().display();
  if (!history) return held;
  for (const auto& r : *history) {
    const int i = std::stoi(r.id.substr(6));
    EXPECT_EQ(r.id, history_id(i));
    EXPECT_EQ(r.text, history_text(i));
    EXPECT_EQ(r.timestamp, history_time(i));
    ++held.history;
  }
  const auto words = db.get_vocabulary().value();
  for (const auto& w : words) {
    EXPECT_EQ(w.word, word(static_cast<int>(w.id) - 1));
    ++held.words;
  }
  const auto prompts = db.get_prompts().value();
  for (const auto& p : prompts) {
    EXPECT_EQ(p.title, fmt::format("p{}", p.id - 1));
    ++held.prompts;
  }
  held.shortcuts = static_cast<int64_t>(db.get_shortcuts().value().size());
  return held;
}

TEST(StoreSalvage, TheNoticeCountsEveryKindOfRowLostAndSaysWhenTheNumberIsNotKnown) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    // With {h}, {w}, {p}, {s}: the rows of each kind the new file holds; {hl}: history entries lost.
    std::string figures;
    Held fewer;  // the kinds that lost rows (1) and those that kept all (0)
    bool counters_lost = false;
  };
  const std::vector<Case> cases = {
      {"a history leaf: its indexes still list every entry",
       [](const fs::path& f) { break_pages(f, {leaves(f, "transcriptions")[8]}); },
       "{h} of 300 history entries",
       {1, 0, 0, 0}},
      {"a history leaf and both its indexes: how many were lost is not known",
       [](const fs::path& f) {
         break_pages(f, {leaves(f, "transcriptions")[8]});
         break_pages(f, testing::all_store_pages(f, "idx_transcriptions_timestamp"));
         break_pages(f, testing::all_store_pages(f, "sqlite_autoindex_transcriptions_1"));
       },
       "{h} history entries (some may have been lost)",
       {1, 0, 0, 0}},
      {"a history leaf and the end of an index: the entries it lists count as lost",
       [](const fs::path& f) {
         break_pages(f, {leaves(f, "transcriptions")[1]});
         break_pages(f, testing::all_store_pages(f, "idx_transcriptions_timestamp"));
         break_pages(f, {leaves(f, "sqlite_autoindex_transcriptions_1").back()});
       },
       "{h} history entries (at least {hl} lost)",
       {1, 0, 0, 0}},
      {"a prompt leaf: no index lists the prompts",
       [](const fs::path& f) { break_pages(f, {leaves(f, "prompt_bank")[6]}); },
       "300 of 300 history entries, {p} prompts (some may have been lost)",
       {0, 0, 1, 0}},
      {"the shortcuts' only page",
       [](const fs::path& f) { break_pages(f, {testing::store_root_page(f, "shortcuts")}); },
       "300 of 300 history entries, 0 of 3 shortcuts",
       {0, 0, 0, 1}},
      {"an index only: nothing is lost",
       [](const fs::path& f) { break_pages(f, testing::all_store_pages(f, "idx_transcriptions_timestamp")); },
       "300 of 300 history entries",
       {0, 0, 0, 0}},
      {"the id counters' page",
       [](const fs::path& f) { break_pages(f, {testing::store_root_page(f, "sqlite_sequence")}); },
       "300 of 300 history entries",
       {0, 0, 0, 0},
       true},
      {"the id counters' page and the vocabulary's last leaf: the lost words' ids are in its indexes",
       [](const fs::path& f) {
         break_pages(f, {testing::store_root_page(f, "sqlite_sequence")});
         break_pages(f, {leaves(f, "custom_vocabulary").back()});
       },
       "300 of 300 history entries, {w} of 150 vocabulary words",
       {0, 1, 0, 0},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_store(dir.path());
    c.damage(dir / "quirn.db");

    auto opened = DatabaseService::open(dir.path());
    ASSERT_TRUE(opened) << opened.error().display();
    auto& db = **opened;
    const Held held = check_rows(db);
    EXPECT_EQ(held.history < HISTORY, c.fewer.history == 1) << held.history;
    EXPECT_EQ(held.words < WORDS, c.fewer.words == 1) << held.words;
    EXPECT_EQ(held.prompts < PROMPTS, c.fewer.prompts == 1) << held.prompts;
    EXPECT_EQ(held.shortcuts < SHORTCUTS, c.fewer.shortcuts == 1) << held.shortcuts;
    EXPECT_GT(held.history, HISTORY / 2);
    EXPECT_EQ(figures_of(db.recovery_notice()),
              fmt::format(fmt::runtime(c.figures), fmt::arg("h", held.history), fmt::arg("hl", HISTORY - held.history),
                          fmt::arg("w", held.words), fmt::arg("p", held.prompts), fmt::arg("s", held.shortcuts)));

    // No id is given out twice: new ones come after every id the damaged
    // file still showed, and after the counters where those could be read.
    const int64_t word_id = db.add_vocabulary_word("new word")->id;
    const int64_t prompt_id = db.add_prompt("new", "prompt", "[]")->id;
    if (c.counters_lost) {
      EXPECT_GT(word_id, WORDS);
      EXPECT_GT(prompt_id, PROMPTS);
    } else {
      EXPECT_EQ(word_id, WORDS + 6);
      EXPECT_EQ(prompt_id, PROMPTS + 6);
    }
  }
}

// Damage met by a store in use: the read that meets it repairs the store
// and is answered from the repaired file, whole (as the same read asked
// again), never with the rows or figures counted up to the damaged page.
// (A file that could not be repaired fails such reads: store_files_test.)
TEST(StoreSalvage, ReadsOfADamagedFileInUseAreAnsweredWholeFromTheRepairedStore) {
  using Reads = std::map<std::string, std::function<std::expected<Json, DatabaseError>(DatabaseService&)>>;
  auto json_of = [](auto result) -> std::expected<Json, DatabaseError> {
    if (!result) return std::unexpected(result.error());
    return Json(*result);
  };
  const Reads reads = {
      {"statistics", [&](DatabaseService& db) { return json_of(db.get_usage_stats()); }},
      {"history", [&](DatabaseService& db) { return json_of(db.get_history(-1)); }},
      {"history texts", [&](DatabaseService& db) { return json_of(db.get_all_transcription_texts()); }},
      {"vocabulary", [&](DatabaseService& db) { return json_of(db.get_vocabulary()); }},
      {"newest words", [&](DatabaseService& db) { return json_of(db.get_newest_vocabulary(50, 100)); }},
      {"prompts", [&](DatabaseService& db) { return json_of(db.get_prompts()); }},
      {"shortcuts", [&](DatabaseService& db) { return json_of(db.get_shortcuts()); }},
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> failing;  // the reads that meet the damage
  };
  const std::vector<Case> cases = {
      {"a history leaf",
       [](const fs::path& f) { break_pages(f, {leaves(f, "transcriptions")[8]}); },
       {"history", "history texts", "statistics"}},
      {"a prompt leaf",
       [](const fs::path& f) { break_pages(f, {leaves(f, "prompt_bank")[6]}); },
       {"prompts", "statistics"}},
      {"the vocabulary's last leaf and the id counters",
       [](const fs::path& f) {
         break_pages(f, {leaves(f, "custom_vocabulary").back()});
         break_pages(f, {testing::store_root_page(f, "sqlite_sequence")});
       },
       {"newest words", "vocabulary"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_store(dir.path());
    const auto file = dir / "quirn.db";
    auto db = *DatabaseService::open(dir.path());
    std::map<std::string, Json> before;
    for (const auto& [name, read] : reads) before[name] = read(*db).value();

    c.damage(file);
    // A write by another connection makes the store read its pages again.
    testing::run_store_sql(file, "PRAGMA user_version = 1");

    for (const auto& [name, read] : reads) {
      SCOPED_TRACE(name);
      auto answer = read(*db);
      if (std::find(c.failing.begin(), c.failing.end(), name) != c.failing.end()) {
        ASSERT_TRUE(answer) << answer.error().display();
        EXPECT_NE(*answer, before[name]) << "rows of the damaged page are gone";
        EXPECT_EQ(*answer, read(*db).value());
        EXPECT_TRUE(db->recovery_notice());
      } else {
        ASSERT_TRUE(answer) << answer.error().display();
        EXPECT_EQ(*answer, before[name]);
      }
    }

    // New ids come after every id the damaged file still showed, and after
    // its counters where those could be read, as at a start.
    const bool counters_lost = std::string(c.name).ends_with("the id counters");
    auto added_word = db->add_vocabulary_word("new word");
    ASSERT_TRUE(added_word) << added_word.error().display();
    EXPECT_GT(added_word->id, counters_lost ? WORDS : WORDS + 5);
    auto added_prompt = db->add_prompt("new", "prompt", "[]");
    ASSERT_TRUE(added_prompt) << added_prompt.error().display();
    EXPECT_GT(added_prompt->id, counters_lost ? PROMPTS : PROMPTS + 5);
  }
}

}  // namespace
}  // namespace quirn
