#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/core_discovery.h"
#include "facts/proxy_references.h"
#include "mihomo/controller_client.h"
#include "mihomo/core_command_line.h"
#include "mihomo/core_config.h"
#include "parallel/pmap.h"
#include "win/command_output.h"
#include "win/file_search.h"
#include "win/process_lookup.h"
#include "win/processes.h"

namespace qv {

namespace {

// A core's configuration is read only when it is a regular file of at most
// this size: the path comes from another program's command line.
constexpr std::size_t kConfigFileLimit = 4u * 1024 * 1024;
constexpr std::uint32_t kControllerProbeThreads = 8;

// The file's text for the configuration readers, which repair each value
// they take: the file's own bytes, or a UTF-16 file decoded.
std::string config_text(const std::string& path) {
  if (path.empty()) return {};
  std::optional<std::string> bytes = read_regular_file(path, kConfigFileLimit);
  if (!bytes) return {};
  return decode_command_output_unrepaired(std::move(*bytes));
}

// The command line, the configuration and the controller of a mihomo or
// clash core. The secret lives only in this turn: it goes into the
// controller requests and out of the kept command line.
void describe_mihomo_core(const Facts& facts, CoreInfo& core) {
  const std::string command_line = std::move(core.process.command_line);
  core.config_path = core_config_path_of(command_line);
  CoreSettings settings = read_core_settings(command_line, config_text(core.config_path));
  // Filtered in place: the list is not copied while the file's text is
  // still held.
  core.proxies = std::move(settings.proxies);
  std::erase_if(core.proxies, [&facts](const ConfiguredProxy& proxy) { return !is_local_address(facts, proxy.server); });
  core.tun_stack = std::move(settings.tun_stack);
  core.find_process_mode = std::move(settings.find_process_mode);

  const std::string& secret = settings.secret;
  const std::vector<ControllerCandidate> candidates = controller_candidates(settings.controller, core.pid, facts);
  const auto results = pmap(
      candidates, [&secret](const ControllerCandidate& candidate) { return controller_version_probe(candidate, secret); },
      "mihomo API", kControllerProbeThreads);
  if (const auto answered = first_answering_controller(results)) {
    core.api_endpoint = answered->base_url;
    core.api_ok = true;
    if (const auto endpoint = parse_controller_address(core.api_endpoint)) {
      ControllerConnections reply =
          controller_connections(*endpoint, answered->sent_secret ? std::string_view(secret) : "");
      core.connections = std::move(reply.entries);
      core.connections_cut_at = reply.cut_at;
    }
  }
  core.process.command_line = redact_secret(command_line, secret);
}

// The name in the process list wins over the live one; the image path and command line come from
// the live query alone, so they stay empty when it fails.
CoreInfo describe_candidate(const Facts& facts, std::uint32_t pid) {
  CoreInfo core;
  core.pid = pid;
  const auto listed = facts.processes_by_pid.find(pid);
  const std::optional<ProcessEntry> image = query_process_image(pid);
  if (listed != facts.processes_by_pid.end() && !listed->second.name.empty())
    core.name = listed->second.name;
  else if (image)
    core.name = image->name;
  if (image) core.image_path = image->image_path;

  // The listeners and the command line must be in place before describe_mihomo_core, which derives
  // controller candidates from the one and settings from the other.
  ProcessSockets& process = core.process;
  process.name = core.name;
  process.image_path = core.image_path;
  process.pid = pid;
  if (image) process.command_line = image->command_line;
  for (const TcpSocketEntry& row : facts.tcp_listeners)
    if (row.pid == pid) process.listeners.push_back(row);
  for (const UdpSocketEntry& row : facts.udp_sockets)
    if (row.pid == pid) process.udp_sockets.push_back(row);
  for (const ListenerAssessment& listener : facts.candidate_listeners)
    if (listener.pid == pid) core.assessments.push_back(listener);

  core.is_mihomo = is_mihomo_name(core.name);
  if (core.is_mihomo)
    describe_mihomo_core(facts, core);
  else
    process.command_line = redact_secret(process.command_line, "");
  return core;
}

}  // namespace

void collect_core_infos(Facts& facts) {
  std::vector<std::pair<std::uint32_t, std::string>> owner_identities;
  for (std::uint32_t pid : socket_owner_pids(facts.tcp_listeners, facts.udp_sockets)) {
    const auto listed = facts.processes_by_pid.find(pid);
    const std::string name = listed == facts.processes_by_pid.end() ? std::string() : listed->second.name;
    const auto [image_path, command_line] = process_path_and_cmdline(pid);
    // A pid that is not in the process list still gets a text, made of its path and command line.
    owner_identities.emplace_back(pid, name + " " + image_path + " " + command_line);
  }

  facts.core_infos.clear();
  facts.core_index_by_pid.clear();
  for (std::uint32_t pid : core_candidate_pids(facts.proxy_processes, facts.candidate_listeners, owner_identities))
    facts.core_infos.push_back(describe_candidate(facts, pid));
  // The map holds positions, so reordering or erasing core_infos later would make it point at the
  // wrong cores.
  for (std::size_t i = 0; i < facts.core_infos.size(); ++i)
    facts.core_index_by_pid.insert_or_assign(facts.core_infos[i].pid, i);
}

}  // namespace qv
