// Small builders for fixed history texts in the speaking-style tests.
#pragma once

#include <string>
#include <vector>

namespace quirn::testing {

// `n` copies of `text`.
inline std::vector<std::string> repeat(const std::string& text, size_t n) { return std::vector<std::string>(n, text); }

// `n` words separated by single spaces, the first `first` and the rest `word`
// ("dog" holds no phrase of the analysis, even as a substring).
inline std::string words(size_t n, const std::string& word = "dog", const std::string& first = "") {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += (i == 0 && !first.empty()) ? first : word;
  }
  return out;
}

// The lists one after the other.
inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace quirn::testing
