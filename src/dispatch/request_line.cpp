#include "dispatch/request_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quirn {
namespace {

// Builds the request's tree from the parser's events. Unlike the library's
// own tree builder it
// - never builds a value nested deeper than `max_depth`: such a value becomes
//   null and `too_deep` is set (the parser itself keeps one bit per level, so
//   no recursion happens anywhere);
// - fills objects in linear time: the ordered object type finds keys by a
//   linear scan, so inserting n keys one by one takes n^2 steps; here the
//   members are gathered with an index and handed over once, in order.
class RequestTreeBuilder {
 public:
  explicit RequestTreeBuilder(size_t max_depth) : max_depth_(max_depth) {}

  Json root;
  bool too_deep = false;
  bool too_deep_in_id = false;  // a value under the top-level key "id" was cut

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return put(Json(nullptr)); }  // not produced by the JSON reader
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (skipped_ == 0) frames_.back().add_key(std::move(name));
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Objects with fewer members are searched by a scan, which is faster than
  // building an index for them.
  static constexpr size_t INDEX_FROM = 16;

  struct Frame {
    bool is_object = false;
    Json array;
    std::vector<std::pair<std::string, Json>> members;
    std::unordered_map<std::string, size_t> index;  // name -> member, once there are INDEX_FROM members
    size_t slot = 0;                                // the member the next value belongs to

    void add_key(std::string name) {
      if (members.size() < INDEX_FROM) {
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (same != members.end()) {
          slot = static_cast<size_t>(same - members.begin());
          return;
        }
      } else if (auto it = index.find(name); it != index.end()) {
        slot = it->second;
        return;
      }
      slot = members.size();
      members.emplace_back(std::move(name), Json());
      if (members.size() == INDEX_FROM)
        for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
      else if (members.size() > INDEX_FROM)
        index.emplace(members.back().first, slot);
    }

    Json finish() {
      if (!is_object) return std::move(array);
      Json object = Json::object();
      auto& entries = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
      entries.reserve(members.size());
      for (auto& [name, value] : members) entries.emplace_back(std::move(name), std::move(value));
      return object;
    }
  };

  bool put(Json value) {
    if (skipped_ > 0) return true;
    if (frames_.empty()) {
      root = std::move(value);
    } else if (auto& frame = frames_.back(); frame.is_object) {
      frame.members[frame.slot].second = std::move(value);
    } else {
      frame.array.push_back(std::move(value));
    }
    return true;
  }

  bool open(bool is_object) {
    if (skipped_ > 0 || frames_.size() >= max_depth_) {
      if (skipped_ == 0) {
        put(Json(nullptr));
        too_deep_in_id = too_deep_in_id || (!frames_.empty() && frames_.front().is_object &&
                                            frames_.front().members[frames_.front().slot].first == "id");
      }
      ++skipped_;
      too_deep = true;
      return true;
    }
    Frame frame;
    frame.is_object = is_object;
    if (!is_object) frame.array = Json::array();
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    Json value = frames_.back().finish();
    frames_.pop_back();
    return put(std::move(value));
  }

  size_t max_depth_;
  std::vector<Frame> frames_;
  size_t skipped_ = 0;  // levels opened beyond max_depth_ and not yet closed
};

// JSON's whitespace.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The id of a request that cannot be read as a whole, when it is written as
// the first member and is a short number or a short text without escapes
// (as the pages write their requests); null otherwise. Looks at no more than
// the first few hundred bytes, however long the request is.
Json leading_id(std::string_view text) {
  constexpr size_t MAX_TOKEN = 64;
  text = text.substr(0, 256);
  size_t at = 0;
  auto skip_space = [&] {
    while (at < text.size() && is_space(text[at])) ++at;
  };
  auto take = [&](std::string_view expected) {
    skip_space();
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return nullptr;
  skip_space();
  size_t start = at;
  if (at < text.size() && text[at] == '"') {
    size_t close = text.find('"', at + 1);
    if (close == std::string_view::npos || close - start > MAX_TOKEN) return nullptr;
    at = close + 1;
  } else {
    while (at < text.size() && at - start <= MAX_TOKEN &&
           std::string_view("-+.0123456789eE").find(text[at]) != std::string_view::npos)
      ++at;
  }
  skip_space();
  if (at == start || at - start > MAX_TOKEN || at >= text.size() || (text[at] != ',' && text[at] != '}'))
    return nullptr;
  Json id = Json::parse(text.substr(start, at - start), nullptr, false);
  if (id.is_discarded() || !(id.is_number() || id.is_string())) return nullptr;
  return id;
}

}  // namespace

std::expected<RequestLine, RequestLineError> read_request_line(std::string_view text) {
  if (text.size() > MAX_REQUEST_BYTES)
    return std::unexpected(
        RequestLineError{leading_id(text), fmt::format("Request too large: the limit is {} bytes", MAX_REQUEST_BYTES)});
  RequestTreeBuilder builder(MAX_REQUEST_DEPTH);
  if (!Json::sax_parse(text, &builder))
    return std::unexpected(RequestLineError{leading_id(text), "Invalid JSON request"});
  Json& request = builder.root;
  Json id;
  if (request.is_object())
    if (auto it = request.find("id"); it != request.end()) id = std::move(*it);
  if (builder.too_deep_in_id) id = nullptr;
  if (builder.too_deep)
    return std::unexpected(
        RequestLineError{std::move(id),
                         fmt::format("Request nested too deeply: the limit is {} levels", MAX_REQUEST_DEPTH)});
  auto cmd = request.is_object() ? request.find("cmd") : request.end();
  if (!request.is_object() || cmd == request.end() || !cmd->is_string())
    return std::unexpected(RequestLineError{std::move(id), "Invalid request: expected an object with a \"cmd\" text"});
  RequestLine line;
  line.id = std::move(id);
  line.cmd = std::move(cmd->get_ref<std::string&>());
  if (auto args = request.find("args"); args != request.end()) line.args = std::move(*args);
  return line;
}

bool read_request_text(std::istream& in, std::string& line) {
  line.clear();
  char chunk[1 << 16];
  bool read_any = false;
  while (true) {
    in.getline(chunk, sizeof chunk);
    auto got = static_cast<size_t>(in.gcount());
    bool took_newline = !in.fail() && !in.eof();
    bool chunk_full = in.fail() && !in.eof() && got == sizeof chunk - 1;
    size_t stored = took_newline ? got - 1 : got;
    if (line.size() <= MAX_REQUEST_BYTES) line.append(chunk, std::min(stored, MAX_REQUEST_BYTES + 1 - line.size()));
    read_any = read_any || got > 0;
    if (chunk_full) {
      in.clear();
      continue;
    }
    return took_newline || read_any;
  }
}

bool is_blank_request(std::string_view line) {
  return line.size() <= MAX_REQUEST_BYTES && line.find_first_not_of(" \t\r") == std::string_view::npos;
}

Json reply_line(const Json& id, const std::expected<Json, std::string>& reply) {
  return reply ? Json{{"id", id}, {"ok", *reply}} : error_line(id, reply.error());
}

Json error_line(const Json& id, const std::string& text) { return Json{{"id", id}, {"error", text}}; }

Json event_line(const std::string& event, const Json& payload) { return Json{{"event", event}, {"payload", payload}}; }

}  // namespace quirn
