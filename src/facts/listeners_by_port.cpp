#include "facts/listeners_by_port.h"

namespace qv {

ListenersByPort::ListenersByPort(const std::vector<TcpSocketEntry>& listeners) {
  for (const TcpSocketEntry& listener : listeners) by_port_[listener.local_port].push_back(&listener);
}

const std::vector<const TcpSocketEntry*>& ListenersByPort::on(std::uint16_t port) const {
  static const std::vector<const TcpSocketEntry*> kNone;
  const auto found = by_port_.find(port);
  return found == by_port_.end() ? kNone : found->second;
}

}  // namespace qv
