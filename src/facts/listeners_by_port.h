// The listening TCP sockets of a table, looked up by local port: built once,
// so that a question asked per listener or per reference costs no pass over
// the whole table.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "win/table_records.h"

namespace qv {

class ListenersByPort {
 public:
  // The table must outlive the index; rows keep the table's order per port.
  explicit ListenersByPort(const std::vector<TcpSocketEntry>& listeners);

  // The listeners on the port, in table order; empty when none.
  const std::vector<const TcpSocketEntry*>& on(std::uint16_t port) const;

 private:
  std::unordered_map<std::uint16_t, std::vector<const TcpSocketEntry*>> by_port_;
};

}  // namespace qv
