/*
 * Filters and orders header lists for each direction of the proxy, each function grouping pairs by
 * lower-case name through NameGroups and then deciding per group which values survive. Requests to
 * a gateway keep the last value per name and re-add host at the end; cached lists keep every
 * value, blanking invalid ones; miss answers keep each name's first value, hit answers its last,
 * both dropping framing headers and invalid names or values.
 */
#include "middleware/header_rules.hpp"

#include <algorithm>
#include <unordered_map>

#include "middleware/ascii_text.hpp"

namespace qorn::middleware {
namespace {

// Groups pairs by lower-case name in the order of first appearance.
class NameGroups {
 public:
  // The index of the name's group, creating it at the end when new.
  std::size_t group_of(const std::string& lower_name) {
    // The new group's index is taken as groups_.size() before the push, so it equals its position:
    // "Accept", "X", "accept" yield groups accept=0, x=1, with both accept values in group 0.
    const auto [it, added] = index_.try_emplace(lower_name, groups_.size());
    if (added) groups_.push_back({lower_name, {}});
    return it->second;
  }
  std::vector<std::string>& values(std::size_t group) { return groups_[group].second; }
  const std::vector<std::pair<std::string, std::vector<std::string>>>& groups() const { return groups_; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups_;
};

}  // namespace

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return extra.find(c) != std::string_view::npos;
}

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    // The cast makes the range test work on byte values, so every byte from 0x80 up fails as well
    // as the control bytes.
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

bool is_framing_header(std::string_view name) {
  return ascii_iequals(name, "content-length") || ascii_iequals(name, "transfer-encoding") ||
         ascii_iequals(name, "connection");
}

HeaderList gateway_request_headers(const HeaderList& incoming, const std::optional<std::string>& host) {
  NameGroups groups;
  for (const auto& [name, value] : incoming) {
    // Host is dropped here and re-added last from `host`, so a client's own Host never reaches the
    // gateway.
    if (ascii_iequals(name, "host") || ascii_iequals(name, "content-length") ||
        ascii_iequals(name, "transfer-encoding")) {
      continue;
    }
    if (!is_valid_header_name(name) || !is_valid_header_value(value)) continue;
    auto& values = groups.values(groups.group_of(ascii_lower(name)));
    // assign(1, …) overwrites, so "A: 1" then "a: 2" leave one pair ("a", "2") at A's first
    // position.
    values.assign(1, value);
  }
  HeaderList out;
  for (const auto& [name, values] : groups.groups()) out.emplace_back(name, values.front());
  if (host) out.emplace_back("host", *host);
  return out;
}

HeaderList cached_headers(const HeaderList& gateway) {
  NameGroups groups;
  for (const auto& [name, value] : gateway) {
    // Names are not checked here, only blanked values; filtering happens when the cached list is
    // answered through hit_answer_headers.
    groups.values(groups.group_of(ascii_lower(name))).push_back(is_valid_header_value(value) ? value : std::string());
  }
  HeaderList out;
  for (const auto& [name, values] : groups.groups()) {
    for (const auto& value : values) out.emplace_back(name, value);
  }
  return out;
}

HeaderList miss_answer_headers(const HeaderList& gateway) {
  NameGroups groups;
  for (const auto& [name, value] : gateway) {
    auto& values = groups.values(groups.group_of(ascii_lower(name)));
    // Validation comes after grouping: if a name's first value is invalid the whole name is
    // dropped, even when a later value of it is valid.
    if (values.empty()) values.push_back(value);
  }
  HeaderList out;
  for (const auto& [name, values] : groups.groups()) {
    if (!is_valid_header_name(name) || is_framing_header(name) || !is_valid_header_value(values.front())) continue;
    out.emplace_back(name, values.front());
  }
  return out;
}

HeaderList hit_answer_headers(const HeaderList& stored) {
  NameGroups groups;
  for (const auto& [name, value] : stored) {
    // Last value wins, matching gateway_request_headers rather than miss_answer_headers.
    groups.values(groups.group_of(ascii_lower(name))).assign(1, value);
  }
  HeaderList out;
  for (const auto& [name, values] : groups.groups()) {
    if (!is_valid_header_name(name) || is_framing_header(name) || !is_valid_header_value(values.front())) continue;
    out.emplace_back(name, values.front());
  }
  return out;
}

}  // namespace qorn::middleware
