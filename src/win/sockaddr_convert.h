// The system's socket addresses as the program's address values. Internal
// to the Windows layer: Win32 types appear here, so nothing outside src/win
// includes this header.
#pragma once

#include <winsock2.h>
#include <ws2ipdef.h>

#include <optional>

#include "win/win_decode.h"

namespace qv {

// Family 2: the IPv4 address and port; family 23: the IPv6 address and port
// (no flow information, no scope). A null pointer or another family: absent.
std::optional<SocketAddress> sockaddr_to_socketaddr(const SOCKADDR* address);

// The address text of a SOCKADDR_INET; "" for a family that is neither.
std::string sockaddr_inet_text(const SOCKADDR_INET& address);

}  // namespace qv
