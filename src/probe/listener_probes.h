// The two greetings the listener scoring sends to this machine's own TCP
// listeners: does it speak SOCKS5, does it answer an HTTP CONNECT request?
// Each makes one short connection, sends one fixed greeting, judges the
// first answer and closes; nothing follows a positive answer. Every failure
// (refused, silent, closed, another protocol) gives false or absent, and a
// listener costs at most the probe's time limit after the connect.
//
// These two functions are the seam of the listener scoring: its native
// tests link a fake of them (tests/fake_probe).
#pragma once

#include "probe/listener_replies.h"
#include "win/table_records.h"

namespace qv {

// The per-item function of the "SOCKS5 probe" run: sends 05 01 00 within
// 140 ms and reads exactly two bytes within 140 ms; true when the first is
// 05 (the method byte, FF included, is not looked at).
bool socks5_probe(const TcpSocketEntry& listener);

// The per-item function of the "HTTP CONNECT probe" run: sends the 76-byte
// CONNECT request within 180 ms and judges one read of at most 768 bytes
// that arrived within 180 ms.
HttpConnectVerdict http_connect_probe(const TcpSocketEntry& listener);

}  // namespace qv
