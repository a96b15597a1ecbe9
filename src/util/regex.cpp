#include "util/regex.h"

#include <iterator>

#include <boost/regex.hpp>

namespace qv {

struct Regex::Compiled {
  boost::regex regex;
};

namespace {

const boost::regex& engine(const Regex& regex) { return regex.compiled().regex; }

}  // namespace

std::optional<Regex> regex_compile(std::string_view pattern) {
  try {
    // Perl syntax with Perl's defaults: "^" and "$" hold at the ends of the
    // text unless the pattern says (?m), and "." stops at a line end unless
    // it says (?s) (Boost's own default would let "." run across lines).
    return Regex(std::make_shared<const Regex::Compiled>(Regex::Compiled{
        boost::regex(pattern.begin(), pattern.end(),
                     boost::regex_constants::perl | boost::regex_constants::no_mod_m |
                         boost::regex_constants::no_mod_s)}));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool regex_search(const Regex& regex, std::string_view haystack) {
  try {
    return boost::regex_search(haystack.begin(), haystack.end(), engine(regex));
  } catch (const std::exception&) {
    return false;  // too complex to match counts as no match
  }
}

bool regex_is_match(std::string_view pattern, std::string_view haystack) {
  const auto regex = regex_compile(pattern);
  return regex && regex_search(*regex, haystack);
}

namespace {

using ViewMatch = boost::match_results<std::string_view::const_iterator>;

// Positions are counted from the start of the whole haystack, also for
// matches that an iterator found after earlier ones.
RegexMatch copy_match(const ViewMatch& m, std::string_view haystack) {
  RegexMatch out;
  out.position = static_cast<std::size_t>(m[0].first - haystack.begin());
  out.length = static_cast<std::size_t>(m[0].length());
  out.groups.reserve(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].matched)
      out.groups.emplace_back(std::string(m[i].first, m[i].second));
    else
      out.groups.emplace_back(std::nullopt);
  }
  return out;
}

}  // namespace

std::optional<RegexMatch> regex_first_match(const Regex& regex, std::string_view haystack) {
  try {
    ViewMatch m;
    if (!boost::regex_search(haystack.begin(), haystack.end(), m, engine(regex))) return std::nullopt;
    return copy_match(m, haystack);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<RegexMatch> regex_all_matches(const Regex& regex, std::string_view haystack) {
  std::vector<RegexMatch> out;
  try {
    using Iterator = boost::regex_iterator<std::string_view::const_iterator>;
    for (Iterator it(haystack.begin(), haystack.end(), engine(regex)), end; it != end; ++it)
      out.push_back(copy_match(*it, haystack));
  } catch (const std::exception&) {
    // too complex to match: the list ends here
  }
  return out;
}

std::optional<std::string> regex_replace_all(const Regex& regex, std::string_view haystack,
                                             std::string_view format) {
  try {
    std::string out;
    out.reserve(haystack.size());
    const std::string format_text(format);
    boost::regex_replace(std::back_inserter(out), haystack.begin(), haystack.end(), engine(regex), format_text,
                         boost::format_perl);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::size_t> regex_group_index(const Regex& regex, std::string_view name) {
  const boost::regex& compiled = engine(regex);
  if (name.empty() || compiled.empty()) return std::nullopt;
  const int index = compiled.get_named_subs()->get_id(name.data(), name.data() + name.size());
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

}  // namespace qv
