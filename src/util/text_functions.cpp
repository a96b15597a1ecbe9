/*
 * Builds short texts from numbers, escapes texts for HTML or reduces them to id parts, and
 * searches and filters lists of texts. The functions share no state and do not call each other;
 * the filters copy what they keep, in the order of the input.
 */
#include "util/text_functions.h"

#include <charconv>
#include <cmath>

namespace qv {

std::string format_bitrate(std::uint64_t bits_per_second) {
  if (bits_per_second == 0) return "0 bps";
  struct Unit {
    const char* name;
    std::uint64_t divisor;
  };
  static constexpr Unit kUnits[] = {
      {"Tbps", 1'000'000'000'000ull}, {"Gbps", 1'000'000'000ull}, {"Mbps", 1'000'000ull}, {"Kbps", 1'000ull}};
  for (const Unit& unit : kUnits) {
    // The units run from large to small, so the first one not above the value is the largest that
    // fits.
    if (unit.divisor > bits_per_second) continue;
    const double x = static_cast<double>(bits_per_second) / static_cast<double>(unit.divisor);
    const double r = std::round(x);  // halves away from zero
    char buffer[64];
    char* end;
    // 1,000,000,000 has the quotient 1 and gives "1 Gbps"; 2,500,000 has 2.5 and gives "2.5 Mbps".
    if (std::fabs(x - r) < 1e-9)
      end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint64_t>(r)).ptr;
    else  // correctly rounded from the double's exact value, ties to even
      end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 1).ptr;
    std::string out(buffer, end);
    out += ' ';
    out += unit.name;
    return out;
  }
  return std::to_string(bits_per_second) + " bps";
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // A single pass over the source, so the "&" of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string slug_identifier(std::string_view text) {
  // Byte-wise: every byte of a non-ASCII character stands for "_" and the
  // run collapses, so a character of any length gives one "_".
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (char c : text) {
    // An underscore is not in the kept set but joins the run, so "a_ b" and "a b" both give "a_b";
    // a slug alone does not prove that two texts are equal.
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (kept) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  // Runs are collapsed by now, so each end has at most one "_" to drop: "Wi-Fi (2)" stands as
  // "Wi-Fi_2_" here and becomes "Wi-Fi_2". A text with no kept character gives an empty slug.
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return "";
  const std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::string latency_text(bool reachable, std::int64_t ms) {
  if (reachable && ms >= 0) return std::to_string(ms) + " ms";
  return "T/O";
}

bool list_contains_str(const std::vector<std::string>& list, std::string_view text) {
  for (const std::string& item : list)
    if (item == text) return true;
  return false;
}

std::vector<std::string> next_global_ipv6(const std::vector<std::pair<std::string, std::uint8_t>>& addresses) {
  std::vector<std::string> out;
  for (const auto& [text, prefix_length] : addresses) {
    (void)prefix_length;
    const std::string_view t = text;
    // Compares the spelling, not a parsed address, so the texts have to be in lower case, as
    // format_ip writes them.
    if (t.starts_with("::1") || t.starts_with("fe80") || t.starts_with("fc") || t.starts_with("fd")) continue;
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> next_without_colon(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts)
    if (text.find(':') == std::string::npos) out.push_back(text);
  return out;
}

}  // namespace qv
