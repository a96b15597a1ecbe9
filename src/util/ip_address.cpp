#include "util/ip_address.h"

#include <initializer_list>

#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

IpAddress ipv4_from_bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress out;
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  return out;
}

IpAddress ipv6_from_bytes(const std::uint8_t (&bytes)[16]) {
  IpAddress out;
  out.v6 = true;
  for (int i = 0; i < 16; ++i) out.bytes[i] = bytes[i];
  return out;
}

namespace {

// Writes the dotted quad at out (at most 15 characters); returns the end.
char* write_ipv4(char* out, const std::uint8_t* b) {
  for (int i = 0; i < 4; ++i) {
    if (i) *out++ = '.';
    const unsigned v = b[i];
    if (v >= 100) *out++ = static_cast<char>('0' + v / 100);
    // Tests v and not the digit, so an inner zero is kept: 105 writes its middle "0".
    if (v >= 10) *out++ = static_cast<char>('0' + v / 10 % 10);
    *out++ = static_cast<char>('0' + v % 10);
  }
  return out;
}

std::string format_ipv4(const std::uint8_t* b) {
  char buffer[16];
  return std::string(buffer, write_ipv4(buffer, b));
}

// Looks at the bytes alone, so the caller has to know already that the address is IPv6.
bool is_ipv4_mapped(const IpAddress& a) {
  for (int i = 0; i < 10; ++i)
    if (a.bytes[i] != 0) return false;
  return a.bytes[10] == 0xFF && a.bytes[11] == 0xFF;
}

// Dotted quad: exactly four decimal numbers 0..255, at most three digits,
// no leading zero (a lone "0" is fine).
bool parse_ipv4(std::string_view s, std::uint8_t* out) {
  int part = 0;
  std::size_t i = 0;
  while (part < 4) {
    std::size_t start = i;
    unsigned value = 0;
    // Reads up to four digits, one more than allowed, so that "1234" fails the digit count below
    // while value stays far from overflow.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (digits > 1 && s[start] == '0') return false;
    // A later failure leaves the bytes written so far in out, so they count only when the result
    // is true.
    out[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

// RFC 4291 text forms: eight groups, "::" once, a dotted quad in the last
// 32 bits.
bool parse_ipv6(std::string_view s, std::uint8_t* out) {
  std::uint16_t groups[8] = {};
  int count = 0;
  int gap = -1;  // index where "::" stands
  std::size_t i = 0;
  if (s.size() < 2) return false;
  if (s[0] == ':') {
    if (s[1] != ':') return false;
    gap = 0;
    i = 2;
    if (i == s.size()) {
      for (int k = 0; k < 16; ++k) out[k] = 0;
      return true;
    }
  }
  while (i < s.size()) {
    if (count >= 8) return false;
    // A dotted-quad tail takes the last two groups.
    const std::size_t next_colon = s.find(':', i);
    const std::string_view piece = s.substr(i, next_colon == std::string_view::npos ? s.size() - i : next_colon - i);
    if (piece.find('.') != std::string_view::npos) {
      if (next_colon != std::string_view::npos || count > 6) return false;
      std::uint8_t v4[4];
      if (!parse_ipv4(piece, v4)) return false;
      groups[count++] = static_cast<std::uint16_t>(v4[0] << 8 | v4[1]);
      groups[count++] = static_cast<std::uint16_t>(v4[2] << 8 | v4[3]);
      i = s.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return false;
    unsigned value = 0;
    for (char c : piece) {
      const int h = hex_digit_value(c);
      if (h < 0) return false;
      value = value * 16 + static_cast<unsigned>(h);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    i += piece.size();
    if (i == s.size()) break;
    // s[i] is ':'
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (gap >= 0) return false;
      gap = count;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a trailing single ':'
    }
  }
  if (gap >= 0) {
    if (count >= 8) return false;  // "::" must stand for at least one group
    const int tail = count - gap;
    std::uint16_t full[8] = {};
    for (int k = 0; k < gap; ++k) full[k] = groups[k];
    for (int k = 0; k < tail; ++k) full[8 - tail + k] = groups[gap + k];
    for (int k = 0; k < 8; ++k) groups[k] = full[k];
  } else if (count != 8) {
    return false;
  }
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = static_cast<std::uint8_t>(groups[k] >> 8);
    out[2 * k + 1] = static_cast<std::uint8_t>(groups[k] & 0xFF);
  }
  return true;
}

// Trim, one pair of brackets, zone cut at a "%" that is not first.
std::string_view clean_address_text(std::string_view text) {
  std::string_view s = trim_unicode(text);
  // The size test keeps a lone "[" from being taken for both ends of a pair.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  // Done after the brackets are gone, so "[fe80::1%eth0]" gives "fe80::1".
  const std::size_t percent = s.find('%');
  if (percent != std::string_view::npos && percent != 0) s = s.substr(0, percent);
  return s;
}

std::optional<IpAddress> parse_clean(std::string_view s) {
  IpAddress a;
  if (parse_ipv4(s, a.bytes.data())) return a;
  // The failed IPv4 try may have left bytes in a, as the "1" of "1::" does; a successful IPv6
  // parse overwrites all 16.
  if (s.find(':') != std::string_view::npos && parse_ipv6(s, a.bytes.data())) {
    a.v6 = true;
    return a;
  }
  return std::nullopt;
}

}  // namespace

std::string format_ip(const IpAddress& address) {
  if (!address.v6) return format_ipv4(address.bytes.data());
  char buffer[48];  // eight groups of four digits and seven colons, or "::ffff:" and a quad
  char* out = buffer;
  if (is_ipv4_mapped(address)) {
    for (char c : {':', ':', 'f', 'f', 'f', 'f', ':'}) *out++ = c;
    return std::string(buffer, write_ipv4(out, address.bytes.data() + 12));
  }
  std::uint16_t groups[8];
  for (int k = 0; k < 8; ++k) groups[k] = static_cast<std::uint16_t>(address.bytes[2 * k] << 8 | address.bytes[2 * k + 1]);
  // The longest run of two or more zero groups; the first on a tie.
  int best_start = -1, best_len = 1;
  for (int k = 0; k < 8;) {
    if (groups[k] != 0) {
      ++k;
      continue;
    }
    int j = k;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison, with best_len starting at 1, passes over single zero groups and keeps
    // the first of equal runs: 1:0:0:2:0:0:3:4 is written as 1::2:0:0:3:4.
    if (j - k > best_len) {
      best_start = k;
      best_len = j - k;
    }
    k = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int k = 0; k < 8; ++k) {
    if (k == best_start) {
      *out++ = ':';
      *out++ = ':';
      // The loop's own step accounts for the last group of the run.
      k += best_len - 1;
      continue;
    }
    // No colon follows the "::" just written. The test of k comes first because at k = 0 out[-1]
    // would lie before the buffer.
    if (k > 0 && out[-1] != ':') *out++ = ':';
    const unsigned g = groups[k];
    // Hexadecimal without leading zeros; a zero group is one "0".
    int shift = 12;
    while (shift > 0 && ((g >> shift) & 0xF) == 0) shift -= 4;
    // For 0x0db8 shift starts at 8, which writes "db8".
    for (; shift >= 0; shift -= 4) *out++ = kHex[(g >> shift) & 0xF];
  }
  return std::string(buffer, out);
}

std::optional<IpAddress> parse_ip_literal(std::string_view text) { return parse_clean(clean_address_text(text)); }

std::string normalize_address(std::string_view text) {
  if (text.empty()) return "";
  const std::string_view cleaned = clean_address_text(text);
  if (auto address = parse_clean(cleaned)) {
    if (address->v6 && is_ipv4_mapped(*address)) return format_ipv4(address->bytes.data() + 12);
    return format_ip(*address);
  }
  return to_lower_unicode(cleaned);
}

bool same_address(std::string_view a, std::string_view b) {
  // An empty text matches nothing, not even another empty text.
  if (a.empty() || b.empty()) return false;
  return normalize_address(a) == normalize_address(b);
}

bool is_loopback_host(std::string_view host) {
  if (host.empty()) return false;
  // The name is compared exactly as given, while literals go through the cleaning, so "[::1]"
  // counts as well.
  if (host == "localhost") return true;
  const auto address = parse_ip_literal(host);
  if (!address) return false;
  if (!address->v6) return address->bytes[0] == 127;
  for (int k = 0; k < 15; ++k)
    if (address->bytes[k] != 0) return false;
  return address->bytes[15] == 1;
}

bool is_unspecified_address(std::string_view text) {
  const std::string n = normalize_address(text);
  return n == "0.0.0.0" || n == "::";
}

bool is_fake_ip(std::string_view text) {
  if (text.empty()) return false;
  const auto address = parse_ip_literal(text);
  if (!address) return false;
  if (!address->v6) return address->bytes[0] == 198 && (address->bytes[1] == 18 || address->bytes[1] == 19);
  return address->bytes[0] == 0xFD && address->bytes[1] == 0xFE;
}

std::string format_host_port(std::string_view host, std::uint16_t port) {
  if (host.empty()) return "";
  std::string out;
  // A colon marks an IPv6 host, which needs brackets to keep its port apart: "::1" and 443 give
  // "[::1]:443". The host must come without brackets of its own.
  if (host.find(':') != std::string_view::npos) {
    out = "[";
    out += host;
    out += "]:";
  } else {
    out = std::string(host) + ":";
  }
  out += std::to_string(port);
  return out;
}

}  // namespace qv
