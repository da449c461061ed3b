// Semantic versions ("1.0.3", "2.0.0-rc.1+build.5") and their precedence:
// numeric major, minor, patch; a pre-release sorts before its release, its
// identifiers compared numerically when both are numbers, else as text; build
// metadata is ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirn {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers

  // Nothing when `text` is not a semantic version; a leading "v" is accepted.
  static std::optional<SemanticVersion> parse(std::string_view text);
  std::string to_string() const;

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

}  // namespace quirn
