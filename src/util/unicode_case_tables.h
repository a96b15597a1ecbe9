// Case-mapping data for to_lower_unicode / to_upper_unicode, generated from
// the Unicode character database by scripts/gen_unicode_case_tables.py.
//
// Coverage: every code point of Unicode 14.0 that has a lower- or upper-case
// mapping (Latin, Greek, Cyrillic, Armenian, Georgian, Cherokee, Glagolitic,
// Coptic, Deseret, Osage, Old Hungarian, Warang Citi, Medefaidrin, Adlam,
// fullwidth Latin, the enclosed letters, ...). Mappings are the full
// per-character ones (SpecialCasing's unconditional entries included); the
// only context rule is Final_Sigma, which needs the two property tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::case_tables {

// Code points first, first + stride, ..., last map to code point + delta.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;  // 1 or 2
};

// A code point whose mapping is more than one code point.
struct CaseExpansion {
  char32_t code_point;
  const char* utf8;
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// All sorted by code point, without overlaps.
extern const CaseRun lower_runs[];
extern const std::size_t lower_runs_size;
extern const CaseExpansion lower_expansions[];
extern const std::size_t lower_expansions_size;
extern const CaseRun upper_runs[];
extern const std::size_t upper_runs_size;
extern const CaseExpansion upper_expansions[];
extern const std::size_t upper_expansions_size;
extern const CodePointRange case_ignorable[];
extern const std::size_t case_ignorable_size;
extern const CodePointRange cased_not_ignorable[];
extern const std::size_t cased_not_ignorable_size;

}  // namespace qv::case_tables
