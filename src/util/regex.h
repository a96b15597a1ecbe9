// Regular expressions that fail safe: an invalid pattern matches nothing and
// a match that throws counts as no match. "^" and "$" match at the ends of
// the text unless the pattern says (?m); "." matches no line end unless the
// pattern says (?s); "(?i)" ignores ASCII letter case.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// A compiled pattern; only regex_compile makes one. The engine stays inside
// util/regex.cpp; copies share the one compiled form, which matching never
// changes (so it may be used from several threads at once).
class Regex {
 public:
  struct Compiled;  // defined in util/regex.cpp
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  const Compiled& compiled() const { return *compiled_; }

 private:
  std::shared_ptr<const Compiled> compiled_;
};

std::optional<Regex> regex_compile(std::string_view pattern);
bool regex_is_match(std::string_view pattern, std::string_view haystack);
bool regex_search(const Regex& regex, std::string_view haystack);

// The leftmost match with its groups; group texts of groups that did not
// take part are absent.
struct RegexMatch {
  std::size_t position = 0;
  std::size_t length = 0;
  std::vector<std::optional<std::string>> groups;  // [0] is the whole match
};
std::optional<RegexMatch> regex_first_match(const Regex& regex, std::string_view haystack);

// Every match, left to right and without overlap, as Perl's global match
// finds them (an empty match is never repeated at the same place). A match
// that throws ends the list; the matches found before it are kept.
std::vector<RegexMatch> regex_all_matches(const Regex& regex, std::string_view haystack);

// Every match replaced by the format text ("$1" stands for the first
// group, "$&" for the whole match). Absent when a match throws, so that a
// caller never works on a text only half replaced.
std::optional<std::string> regex_replace_all(const Regex& regex, std::string_view haystack,
                                             std::string_view format);

// The index of the named group (?<name>...) in RegexMatch::groups; absent
// when the pattern has no group of that name.
std::optional<std::size_t> regex_group_index(const Regex& regex, std::string_view name);

}  // namespace qv
