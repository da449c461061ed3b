/*
 * Parses version texts strictly, prints them and orders them by precedence. Parsing cuts from the
 * right, first the build metadata, then the pre-release, and splits what is left into exactly
 * three numbers. The comparison relies on parse having refused numeric identifiers that number
 * cannot read.
 */
#include "services/update/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quirn {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint64_t> number(std::string_view s) {
  // "0" is a number but "01" is not: leading zeros are refused.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports a value above 18446744073709551615 as an error, so an overflow is refused
  // and does not wrap.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    // There is always at least one part, and empty ones are kept: "1..2" gives "1", "" and "2", so
    // callers can refuse the gap.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build goes first because it may hold dashes itself: in "1.0.0+a-b" the dash must not start
  // a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!valid_identifier(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  SemanticVersion v;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      // An identifier of digits must also pass number, as operator<=> dereferences that result
      // unchecked.
      if (!valid_identifier(id) || (all_digits(id) && !number(id))) return std::nullopt;
      v.pre_release.emplace_back(id);
    }
  }
  return v;
}

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // The "v" and the build are not kept: "v1.2.3-rc.1+b5" prints as "1.2.3-rc.1".
  for (size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  return out;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& o) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
  // A release sorts after every pre-release of it.
  if (pre_release.empty() && o.pre_release.empty()) return std::strong_ordering::equal;
  if (pre_release.empty()) return std::strong_ordering::greater;
  if (o.pre_release.empty()) return std::strong_ordering::less;
  for (size_t i = 0; i < std::min(pre_release.size(), o.pre_release.size()); ++i) {
    const auto &a = pre_release[i], &b = o.pre_release[i];
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      // As numbers, rc.9 sorts before rc.10; as text it would be the other way round.
      if (auto c = *number(a) <=> *number(b); c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers sort first
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-rc sorts before
  // 1.0.0-rc.1.
  return pre_release.size() <=> o.pre_release.size();
}

}  // namespace quirn
