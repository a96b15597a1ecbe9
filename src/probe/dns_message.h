// DNS message bytes: the A query and the walk over a reply's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// A standard query with recursion desired for the name's A record, class IN;
// empty labels are left out.
std::string build_dns_query(std::uint16_t id, std::string_view name);

// The first A record among the answers as a dotted quad, "" when there is
// none. One question is skipped; flags, counts other than the answer count
// and classes are not looked at. The reply is at least 12 bytes.
std::string dns_first_a_record(const std::uint8_t* reply, std::size_t length);

}  // namespace qv
