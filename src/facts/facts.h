// Everything one run observed about the host. The collector fills it stage
// by stage; afterwards it is read only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "facts/adapter_assessment.h"
#include "facts/campus_records.h"
#include "facts/core_records.h"
#include "facts/egress.h"
#include "facts/interception.h"
#include "facts/listener_records.h"
#include "facts/physical_records.h"
#include "facts/proxy_settings.h"
#include "facts/route_source.h"
#include "win/adapters.h"
#include "win/services.h"
#include "win/table_records.h"

namespace qv {

struct Facts {
  // Identity
  std::string host_name;
  std::string os_name;
  std::string generated_at;

  // Adapters, devices and routes
  std::vector<Adapter> adapters;
  PnpDeviceMap pnp_devices;  // keyed by upper-cased NetCfgInstanceId
  std::vector<RouteEntry> routes;
  std::unordered_map<std::uint32_t, AdapterAssessment> adapter_assessments_by_if_index;
  std::vector<AdapterAssessment> adapter_assessments;

  // Sockets and processes
  std::vector<TcpSocketEntry> tcp_connections;
  std::size_t tcp_snapshots_read = 0;  // the TCP snapshots whose table could be read
  std::vector<UdpSocketEntry> udp_sockets;
  std::vector<TcpSocketEntry> tcp_listeners;
  std::unordered_map<std::uint32_t, ProcessEntry> processes_by_pid;
  std::vector<ProcessEntry> proxy_processes;
  std::unordered_set<std::string> local_addresses_normalized;
  std::unordered_set<std::string> local_addresses_raw;

  // Proxy policy
  ProxySettings proxy;

  // Egress
  EgressFacts egress;

  // Scoring results
  std::vector<ListenerAssessment> listener_assessments;
  std::vector<ListenerAssessment> candidate_listeners;
  std::vector<ProcessRollup> process_rollups;
  std::vector<ProcessRollup> candidate_processes;
  std::vector<ServiceEntry> driver_hits;
  std::vector<ServiceEntry> service_hits;
  RouteSourceCheck route_source;
  std::vector<ListenerAssessment> protocol_listeners;
  std::vector<std::uint32_t> protocol_listener_pids;
  std::vector<std::uint32_t> candidate_listener_pids;
  InterceptionVerdict interception;
  std::vector<CoreInfo> core_infos;
  std::unordered_map<std::uint32_t, std::size_t> core_index_by_pid;

  // Physical candidates and gateways
  std::vector<PhysicalCandidate> physical_candidates_v4;
  std::vector<PhysicalCandidate> physical_candidates_v6;
  std::vector<PhysicalCandidate> physical_candidates;
  std::string primary_physical_gateway;
  std::string lan_gateway;
  std::vector<GatewayProbe> gateway_probes;

  // Campus
  CampusFacts campus;
};

}  // namespace qv
