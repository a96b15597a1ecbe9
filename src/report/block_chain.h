// The default egress as a chain of hash-linked blocks: from the local
// applications through the TUN adapter and the proxy core (when the egress is
// tunnel-like) to the physical NIC, the LAN gateway and the internet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"
#include "graph/graph_types.h"

namespace qv {

// One block before hashing. Rows are markup: a "k" span and a "v" span.
struct ChainBlock {
  std::string key;  // the TUN block's adapter name; "" elsewhere
  std::string title;
  std::string sub;
  std::vector<std::string> rows;
  std::string status;  // "OK", "FAIL" or ""
};

// One block after hashing, in chain order.
struct HashedBlock {
  std::string title;
  std::string sub;
  std::vector<std::string> rows;
  std::string status;
  std::string hash;  // 64 lower-case hex digits
  std::string prev;  // the previous block's hash; 64 "0" for the first
  std::uint64_t height = 0;
  bool selected = false;
};

// A process name that looks like a proxy core (case-sensitive, anywhere).
bool is_proxy_core_name(std::string_view name);
// 0 for a core name other than clash, else 1: the lower rank is preferred.
int core_name_rank(const ProcessEntry& process);
// Eight lower-case hexadecimal digits, zero-padded.
std::string format_u32_hex8(std::uint32_t value);

// "<span class="k">name</span><span class="v">value</span>", the value
// escaped.
std::string chain_row(std::string_view name, std::string_view value);

// A row reduced to plain text for hashing: tags dropped ("<" opens, ">"
// closes and emits a blank), whitespace runs folded to one blank, trimmed.
std::string reduce_row_text(std::string_view row);

// The physical candidate that carries the default egress, if any. The
// chain names a plain egress adapter that is no candidate itself.
std::optional<PhysicalCandidate> choose_carrier(const Facts& facts);

// The blocks present for this host, in chain order. May ping the LAN gateway
// through the context's ping cache and asks for the proxy core's image path.
std::vector<ChainBlock> build_chain_blocks(const Facts& facts, GraphContext& context);

// Hashes, links and numbers the blocks; a block is selected when its key is
// non-empty and equals the egress adapter name.
std::vector<HashedBlock> hash_chain_blocks(const std::vector<ChainBlock>& blocks,
                                           std::string_view egress_adapter_name);

// "<h2>Default egress chain</h2><div class="chain">" ... "</div>".
std::string render_chain_markup(const std::vector<HashedBlock>& blocks);

}  // namespace qv
