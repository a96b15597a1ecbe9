// Which local processes may be proxy cores, and where their controller
// may be asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "facts/listener_records.h"
#include "mihomo/controller_client.h"
#include "win/table_records.h"

namespace qv {

// The owners of listening TCP and UDP sockets, ascending, without repeats
// and without pid 0.
std::vector<std::uint32_t> socket_owner_pids(const std::vector<TcpSocketEntry>& tcp_listeners,
                                             const std::vector<UdpSocketEntry>& udp_sockets);

// "{name} {image path} {command line}" of a socket owner names a proxy,
// tunnel or VPN tool, and a known one or no common application.
bool identity_names_core_tool(std::string_view identity);

// A mihomo or clash core by its process name (letter case ignored).
bool is_mihomo_name(std::string_view name);

// The candidate pids, ascending: every proxy process, every owner of a
// candidate listener, and the socket owners whose identity (pid, text)
// names a core tool. Never pid 0.
std::vector<std::uint32_t> core_candidate_pids(
    const std::vector<ProcessEntry>& proxy_processes, const std::vector<ListenerAssessment>& candidate_listeners,
    const std::vector<std::pair<std::uint32_t, std::string>>& socket_owner_identities);

// Whether, by the socket table, a connect to host and port would reach a
// listener of another known process (pid neither 0 nor the core's). An
// address literal reaches the listeners bound to that very address; without
// one, for an address of this machine, the wildcard of its family ("0.0.0.0",
// or "::" whose dual-stack socket also takes IPv4). "localhost" may be either
// loopback address; another name of this machine any listener on the port. A
// remote host reaches none.
bool reaches_another_process(const Facts& facts, std::string_view host, std::uint16_t port, std::uint32_t core_pid);

// The addresses to ask for "/version", in byte order without repeats: the
// core's own controller text (unless it is empty or a pipe path starting
// with "\"), "127.0.0.1:9097", "127.0.0.1:9090", and 127.0.0.1 on every
// port above 1024 where one of the core's own listeners (the rows of
// Facts::tcp_listeners with its pid) is bound to a loopback or unspecified
// address. The secret may go to the core's own controller (not one named
// with "https://") and to the ports of its own listeners bound to 127.0.0.1
// or 0.0.0.0; two equal addresses keep the secret when either has it. It
// never goes where the socket table shows that another known process would
// answer (reaches_another_process); where the table names no owner the
// rule above stands.
std::vector<ControllerCandidate> controller_candidates(std::string_view controller_text, std::uint32_t core_pid,
                                                       const Facts& facts);

// The first present, answering result in candidate order; absent when none
// answered.
std::optional<ControllerProbeResult> first_answering_controller(
    const std::vector<std::optional<ControllerProbeResult>>& results);

}  // namespace qv
