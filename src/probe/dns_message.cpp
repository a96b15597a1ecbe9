/*
 * Builds and reads DNS messages directly as bytes, with 16-bit numbers high byte first. A query is
 * a twelve-byte header, the name as length-prefixed labels, then type and class. Reading skips the
 * header and the question, then steps over answers until an IPv4 address turns up.
 */
#include "probe/dns_message.h"

#include "probe/dns_query.h"
#include "util/ip_address.h"

namespace qv {

namespace {

void put_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

std::uint16_t get_u16(const std::uint8_t* bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

}  // namespace

// The result can lie past length when the name is cut short, so callers must check it before they
// read there.
std::size_t dns_skip_name(const std::uint8_t* packet, std::size_t length, std::size_t pos) {
  while (pos < length) {
    const std::uint8_t b = packet[pos];
    if (b == 0) return pos + 1;
    if (b >= 0xC0) return pos + 2;  // a pointer ends the name; not followed
    pos += static_cast<std::size_t>(b) + 1;
  }
  return pos;
}

std::string build_dns_query(std::uint16_t id, std::string_view name) {
  std::string out;
  put_u16(out, id);
  put_u16(out, 0x0100);  // standard query, recursion desired
  put_u16(out, 1);       // one question
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, 0);
  std::size_t begin = 0;
  // "a.example" becomes 1, "a", 7, "example" and the closing 0. A trailing dot only yields an
  // empty label, which is dropped.
  while (begin <= name.size()) {
    std::size_t end = name.find('.', begin);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view label = name.substr(begin, end - begin);
    if (!label.empty()) {
      out += static_cast<char>(label.size());
      out += label;
    }
    begin = end + 1;
  }
  out += '\0';
  put_u16(out, 1);  // A
  put_u16(out, 1);  // IN
  return out;
}

std::string dns_first_a_record(const std::uint8_t* reply, std::size_t length) {
  if (length < 12) return "";
  // The 4 covers the question's type and class.
  std::size_t pos = dns_skip_name(reply, length, 12) + 4;
  const std::uint16_t answers = get_u16(reply, 6);
  for (std::uint16_t i = 0; i < answers; ++i) {
    const std::size_t z = dns_skip_name(reply, length, pos);
    // Type, class, lifetime and data length take ten bytes after the name, and all must be present
    // before they are read.
    if (z + 10 > length) return "";
    const std::uint16_t type = get_u16(reply, z);
    const std::uint16_t data_length = get_u16(reply, z + 8);
    if (type == 1 && data_length == 4 && z + 14 <= length) {
      return format_ip(ipv4_from_bytes(reply[z + 10], reply[z + 11], reply[z + 12], reply[z + 13]));
    }
    // Steps over other records, such as a CNAME ahead of the address. A length that leads past the
    // end is caught by the check on the next round.
    pos = z + 10 + data_length;
  }
  return "";
}

}  // namespace qv
