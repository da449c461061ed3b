// Early return for std::expected values: the error moves to the caller's own
// std::expected (its error type must be constructible from the callee's).
#pragma once

#include <expected>
#include <utility>

#define QUIRN_CONCAT_INNER(a, b) a##b
#define QUIRN_CONCAT(a, b) QUIRN_CONCAT_INNER(a, b)

// QUIRN_TRY(auto value, expression);
#define QUIRN_TRY(decl, expr)                                                      \
  auto QUIRN_CONCAT(quirn_try_, __LINE__) = (expr);                                \
  if (!QUIRN_CONCAT(quirn_try_, __LINE__))                                         \
    return std::unexpected(std::move(QUIRN_CONCAT(quirn_try_, __LINE__).error())); \
  decl = std::move(*QUIRN_CONCAT(quirn_try_, __LINE__))

// QUIRN_CHECK(expression); for std::expected<void, E>.
#define QUIRN_CHECK(expr)                                                       \
  do {                                                                          \
    auto quirn_check_ = (expr);                                                 \
    if (!quirn_check_) return std::unexpected(std::move(quirn_check_.error())); \
  } while (0)
