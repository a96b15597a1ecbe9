/*
 * Converts between UTF-8 and UTF-16, checks, trims and pads text, and maps letter case. The UTF-8
 * readers rest on one strict decoder, which is used in two ways: conversion and sanitizing turn
 * each maximal invalid subpart into U+FFFD, while trimming and case mapping go through
 * utf8_code_point_at, which reports one invalid byte at a time so that it can be kept. Case
 * mapping looks up multi-character mappings first, then runs of single ones, and needs the whole
 * text decoded only when a capital sigma must be lowered. No state is kept between calls.
 */
#include "util/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "util/unicode_case_tables.h"

namespace qv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the length by range and writes six bits per continuation byte: U+20AC becomes E2 82 AC.
// The value is not checked, so callers must keep surrogates and the 0xFFFFFFFF marker away from
// it.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at i and advances i past it. On an invalid
// sequence returns false and advances i past its maximal subpart, so each
// maximal subpart becomes one U+FFFD (the Unicode standard's practice).
bool decode_utf8_at(std::string_view s, std::size_t& i, char32_t& cp) {
  // The caller guarantees i < s.size(); every path below moves i forward by at least one byte,
  // which is what lets the callers' loops end.
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  std::size_t need;
  // These bounds hold for the first continuation byte only, where a few lead bytes allow a
  // narrower range; the loop widens them again after that byte.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // A stray continuation byte (80 to BF), C0, C1 and F5 upwards can start no sequence, so each
    // is skipped alone.
    ++i;
    return false;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    // The text ends inside a sequence: the bytes read so far form one invalid subpart and i lands
    // on the end.
    if (j >= s.size()) {
      i = j;
      return false;
    }
    const auto b = static_cast<std::uint8_t>(s[j]);
    if (b < lo || b > hi) {
      // The offending byte is not consumed, since it may start a character itself: E2 82 41 fails
      // with i at 41, and the next call reads "A".
      i = j;
      return false;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return true;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}


// --- case mapping -------------------------------------------------------

using case_tables::CaseExpansion;
using case_tables::CaseRun;
using case_tables::CodePointRange;

// Binary search, so the table must stay sorted by code point; null when cp has no multi-character
// mapping.
const CaseExpansion* find_expansion(const CaseExpansion* table, std::size_t size, char32_t cp) {
  const CaseExpansion* end = table + size;
  const CaseExpansion* it =
      std::lower_bound(table, end, cp, [](const CaseExpansion& e, char32_t c) { return e.code_point < c; });
  return it != end && it->code_point == cp ? it : nullptr;
}

// Returns cp itself when no run covers it, so callers need no separate test for unmapped
// characters.
char32_t map_single(const CaseRun* table, std::size_t size, char32_t cp) {
  const CaseRun* end = table + size;
  // The last run that starts at or before cp.
  const CaseRun* it = std::upper_bound(table, end, cp, [](char32_t c, const CaseRun& r) { return c < r.first; });
  if (it == table) return cp;
  --it;
  // In a run with stride 2 only every second code point maps: if first is 0x100, then 0x102 is
  // shifted by delta but 0x101 comes back unchanged.
  if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

bool in_ranges(const CodePointRange* table, std::size_t size, char32_t cp) {
  const CodePointRange* end = table + size;
  // Finds the first range that starts after cp; only the range before it can hold cp, as ranges
  // are sorted and do not overlap.
  const CodePointRange* it =
      std::upper_bound(table, end, cp, [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != table && cp <= (it - 1)->last;
}

bool is_case_ignorable(char32_t cp) {
  return in_ranges(case_tables::case_ignorable, case_tables::case_ignorable_size, cp);
}

bool is_cased_not_ignorable(char32_t cp) {
  return in_ranges(case_tables::cased_not_ignorable, case_tables::cased_not_ignorable_size, cp);
}

// A character together with its place in the text, so that an invalid byte can be copied from its
// offset unchanged.
struct DecodedPoint {
  char32_t cp;  // 0xFFFFFFFF for an invalid byte
  std::size_t offset;
  std::size_t length;
};

std::vector<DecodedPoint> decode_points(std::string_view text) {
  std::vector<DecodedPoint> out;
  // Each point takes at least one byte, so this bound is never exceeded.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    const char32_t cp = utf8_code_point_at(text, i, length);
    out.push_back({cp, i, length});
    i += length;
  }
  return out;
}

// Final_Sigma: a cased letter before the sigma (case-ignorable characters
// between skipped) and none after it.
bool sigma_is_final(const std::vector<DecodedPoint>& points, std::size_t k) {
  // Walks outwards from the sigma at k in both directions. At the text's start, or after a
  // character that is not cased, the answer is no, so a sigma standing alone lowers to the
  // ordinary form. The invalid marker lies in neither table's ranges and so ends a word.
  std::size_t j = k;
  while (j > 0 && is_case_ignorable(points[j - 1].cp)) --j;
  if (j == 0 || !is_cased_not_ignorable(points[j - 1].cp)) return false;
  j = k + 1;
  while (j < points.size() && is_case_ignorable(points[j].cp)) ++j;
  return j == points.size() || !is_cased_not_ignorable(points[j].cp);
}

enum class CaseDirection { Lower, Upper };

void append_mapped(std::string& out, char32_t cp, CaseDirection direction) {
  const bool lower = direction == CaseDirection::Lower;
  // Expansions go first because a run can yield just one code point.
  if (const CaseExpansion* e = lower ? find_expansion(case_tables::lower_expansions,
                                                      case_tables::lower_expansions_size, cp)
                                     : find_expansion(case_tables::upper_expansions,
                                                      case_tables::upper_expansions_size, cp)) {
    out += e->utf8;
    return;
  }
  append_utf8(out, lower ? map_single(case_tables::lower_runs, case_tables::lower_runs_size, cp)
                         : map_single(case_tables::upper_runs, case_tables::upper_runs_size, cp));
}

std::string map_case(std::string_view text, CaseDirection direction) {
  std::string out;
  out.reserve(text.size());
  // The two bytes are U+03A3 in UTF-8. Its lower form depends on its neighbours, whereas every
  // other character maps on its own and can be handled in one pass without building a vector of
  // points.
  const bool has_capital_sigma = direction == CaseDirection::Lower && text.find("\xCE\xA3") != std::string_view::npos;
  if (!has_capital_sigma) {
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {  // ASCII needs no table
        char c = text[i];
        if (direction == CaseDirection::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (direction == CaseDirection::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
        ++i;
        continue;
      }
      std::size_t length;
      const char32_t cp = utf8_code_point_at(text, i, length);
      // The marker must not reach append_mapped, which would encode it as four meaningless bytes.
      if (cp == 0xFFFFFFFFu)
        out += text[i];  // an invalid byte is kept as it is
      else
        append_mapped(out, cp, direction);
      i += length;
    }
    return out;
  }
  // With a sigma present, all points are decoded up front so that sigma_is_final can look both
  // ways; "ΣΑΣ" lowers to "σας", with the final form only at the end.
  const std::vector<DecodedPoint> points = decode_points(text);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const DecodedPoint& p = points[k];
    if (p.cp == 0xFFFFFFFFu)
      out += text[p.offset];
    else if (p.cp == 0x03A3)
      append_utf8(out, sigma_is_final(points, k) ? 0x03C2 : 0x03C3);
    else
      append_mapped(out, p.cp, direction);
  }
  return out;
}

}  // namespace

// An invalid byte reads as a code point of its own, never white space and
// never cased.
char32_t utf8_code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  // Decodes on a copy of the index because a failure may move it over several bytes, while an
  // invalid byte must count as length 1 here. A truncated E2 82 is thus two invalid points here
  // but a single U+FFFD in sanitize_utf8.
  std::size_t j = i;
  char32_t cp;
  if (decode_utf8_at(text, j, cp)) {
    length = j - i;
    return cp;
  }
  length = 1;
  return 0xFFFFFFFFu;
}

// --- UTF-16 and UTF-8 -----------------------------------------------------

namespace {

// The thresholds must match those in append_utf8, or the size reserved in utf16_units_to_utf8
// would be wrong.
std::size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Calls emit with the code point of every unit or surrogate pair of count
// units (a lone surrogate as U+FFFD).
template <typename Unit, typename Emit>
void for_each_utf16_code_point(std::size_t count, Unit unit, Emit emit) {
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    // The bounds test comes before unit(i + 1) is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the extra ++i skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      emit(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      emit(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
  }
}

// The UTF-8 text of count units, sized before it is written: a text of
// ideographs is half again as long as its UTF-16, and growing the text as
// it goes would hold twice that for a moment.
template <typename Unit>
std::string utf16_units_to_utf8(std::size_t count, Unit unit) {
  std::size_t length = 0;
  // The first pass only measures and the second writes; unit is called again for the same indexes
  // and must return the same values.
  for_each_utf16_code_point(count, unit, [&length](char32_t cp) { length += utf8_length(cp); });
  std::string out;
  out.reserve(length);
  for_each_utf16_code_point(count, unit, [&out](char32_t cp) { append_utf8(out, cp); });
  return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  return utf16_units_to_utf8(units.size(), [units](std::size_t i) -> char32_t { return units[i]; });
}

std::string utf16le_to_utf8(std::string_view bytes) {
  return utf16_units_to_utf8(bytes.size() / 2, [bytes](std::size_t i) -> char32_t {
    // Low byte first. The casts to unsigned char keep bytes from 0x80 up from being sign-extended
    // into the upper bits.
    return static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8;
  });
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: one to three bytes, or an invalid subpart, give one unit, and four bytes
  // give two.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    if (!decode_utf8_at(text, i, cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give D83D and whose
      // low ten bits give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size: U+FFFD takes three bytes, so replacing a single invalid byte makes the
  // text longer.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    char32_t cp;
    if (decode_utf8_at(bytes, i, cp))
      out.append(bytes.substr(start, i - start));
    else
      append_utf8(out, kReplacement);
  }
  return out;
}

// Stops at the first invalid sequence; an empty text is valid.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    if (!decode_utf8_at(bytes, i, cp)) return false;
  }
  return true;
}

bool is_valid_utf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate needs a low one right after it; the pair is then skipped whole, so a low
      // surrogate met by the loop itself is a lone one.
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// --- counting and padding -------------------------------------------------

std::size_t code_point_count(std::string_view text) {
  // Counts the bytes that are not continuation bytes, without decoding; a stray continuation byte
  // therefore adds nothing to the width.
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t n = code_point_count(text);
  // The test must precede the subtraction, which is unsigned and would wrap to a huge count for a
  // longer text.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t n = code_point_count(text);
  std::string out;
  if (n < width) out.assign(width - n, ' ');
  out += text;
  return out;
}

// --- trimming -------------------------------------------------------------

std::string_view trim_unicode(std::string_view text) {
  // The result is a view into text, so the caller must keep those bytes alive. A text of white
  // space alone is used up by this first loop and gives an empty view.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    if (!is_unicode_space(utf8_code_point_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length;
    // The second test rejects a character that does not reach end: for a blank followed by a stray
    // 0x80, the step back finds the blank, which ends one byte early, so trimming stops and both
    // bytes stay.
    if (!is_unicode_space(utf8_code_point_at(text, start, length)) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// --- case -----------------------------------------------------------------

std::string to_lower_unicode(std::string_view text) { return map_case(text, CaseDirection::Lower); }
std::string to_upper_unicode(std::string_view text) { return map_case(text, CaseDirection::Upper); }

std::string to_lower_ascii(std::string_view text) {
  // Bytes from 0x80 up are left alone, so UTF-8 sequences stay intact and the length never
  // changes.
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An empty prefix, suffix or needle matches every text in these three.
bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }
bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace qv
