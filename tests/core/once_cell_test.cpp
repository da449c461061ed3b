#include "core/once_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quirn {
namespace {

using Result = std::expected<std::shared_ptr<int>, std::string>;

TEST(OnceCell, AFailureLeavesItEmptyAndTheNextCallerTriesAgain) {
  OnceCell<int> cell;
  EXPECT_EQ(cell.get(), nullptr);
  auto failed = cell.get_or_try_init<std::string>([] { return Result(std::unexpected(std::string("no model"))); });
  EXPECT_EQ(failed.error(), "no model");
  EXPECT_EQ(cell.get(), nullptr);
  auto made = cell.get_or_try_init<std::string>([] { return Result(std::make_shared<int>(7)); });
  ASSERT_TRUE(made);
  EXPECT_EQ(**made, 7);
  int calls = 0;
  auto again = cell.get_or_try_init<std::string>([&] {
    ++calls;
    return Result(std::make_shared<int>(8));
  });
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(calls, 0);
}

TEST(OnceCell, ConcurrentCallersShareOneInitialisation) {
  OnceCell<int> cell;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<int>> got(8);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      got[i] = *cell.get_or_try_init<std::string>([&] {
        ++calls;
        std::this_thread::yield();
        return Result(std::make_shared<int>(42));
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  for (const auto& value : got) EXPECT_EQ(value, got[0]);
}

}  // namespace
}  // namespace quirn
