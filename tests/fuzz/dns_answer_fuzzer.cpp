// The walk over a DNS reply's answers: the datagram comes from whoever
// answers the query's port (wrong IDs, cut-off and oversized replies,
// compression loops, answer counts that lie).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "probe/dns_message.h"
#include "probe/dns_query.h"
#include "util/ip_address.h"

namespace {

// The query reads at most this much into its buffer.
constexpr std::size_t kReceiveBuffer = 2048;

void check_reply(const std::uint8_t* data, std::size_t size) {
  const std::string address = qv::dns_first_a_record(data, size);
  if (!address.empty()) {
    const auto parsed = qv::parse_ip_literal(address);
    FUZZ_CHECK(parsed && !parsed->v6);
    FUZZ_CHECK(qv::format_ip(*parsed) == address);
  }
  // A name walk always moves forward and stops at the end of the packet or
  // at most one label (or a pointer) past it.
  for (std::size_t pos = 0; pos < size && pos < 64; ++pos) {
    const std::size_t end = qv::dns_skip_name(data, size, pos);
    FUZZ_CHECK(end > pos);
    FUZZ_CHECK(end <= size + 256);
  }
  FUZZ_CHECK(qv::dns_skip_name(data, size, size) == size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_reply(data, size);
  if (size > kReceiveBuffer) check_reply(data, kReceiveBuffer);
  return 0;
}
