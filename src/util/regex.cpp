#include "util/regex.h"

namespace qv {

std::optional<Regex> regex_compile(std::string_view pattern) {
  try {
    // Perl syntax with Perl's defaults: "^" and "$" hold at the ends of the
    // text unless the pattern says (?m), and "." stops at a line end unless
    // it says (?s) (Boost's own default would let "." run across lines).
    return Regex(pattern.begin(), pattern.end(),
                 boost::regex_constants::perl | boost::regex_constants::no_mod_m | boost::regex_constants::no_mod_s);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool regex_search(const Regex& regex, std::string_view haystack) {
  try {
    return boost::regex_search(haystack.begin(), haystack.end(), regex);
  } catch (const std::exception&) {
    return false;  // too complex to match counts as no match
  }
}

bool regex_is_match(std::string_view pattern, std::string_view haystack) {
  const auto regex = regex_compile(pattern);
  return regex && regex_search(*regex, haystack);
}

std::optional<RegexMatch> regex_first_match(const Regex& regex, std::string_view haystack) {
  try {
    boost::match_results<std::string_view::const_iterator> m;
    if (!boost::regex_search(haystack.begin(), haystack.end(), m, regex)) return std::nullopt;
    RegexMatch out;
    out.position = static_cast<std::size_t>(m.position(std::size_t{0}));
    out.length = static_cast<std::size_t>(static_cast<std::size_t>(m[0].length()));
    out.groups.reserve(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (m[i].matched)
        out.groups.emplace_back(std::string(m[i].first, m[i].second));
      else
        out.groups.emplace_back(std::nullopt);
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace qv
