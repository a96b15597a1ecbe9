// The collector under Wine inside a lab scenario: one collect_facts run per
// process, checked against what the scenario built. The lab script picks the
// scenario's suite with --gtest_filter (LanScenario.*, TunScenario.* or
// CoreScenario.*); the values come from the scenario's LAB_* variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facts/collector.h"
#include "mihomo/controller_json.h"

namespace qv {
namespace {

// An unset variable reads as "", since building a std::string from the null that getenv returns is
// undefined.
std::string lab(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The static is filled on the first call, so the collector runs once and all tests in the process
// look at the same result. Pointers into it, such as those the helpers below return, stay valid
// for the whole run.
const Facts& facts() {
  static const Facts collected = collect_facts();
  return collected;
}

const Adapter* adapter_named(const std::string& name) {
  for (const Adapter& a : facts().adapters)
    if (a.friendly_name == name) return &a;
  return nullptr;
}

// The map is keyed by the IPv4 interface index, not the IPv6 one. An adapter without an entry
// gives null, which callers assert on before use.
const AdapterAssessment* assessment_of(const Adapter& adapter) {
  const auto& map = facts().adapter_assessments_by_if_index;
  const auto it = map.find(adapter.if_index);
  return it == map.end() ? nullptr : &it->second;
}

// Compares the whole text, so a reason that is reworded in the collector has to be changed in
// these tests too.
bool has_reason(const std::vector<std::string>& reasons, const std::string& text) {
  return std::find(reasons.begin(), reasons.end(), text) != reasons.end();
}

// One line for failure messages, in the form "eth: Carrier T=0 Kd=3 | first reason | second
// reason".
std::string describe(const AdapterAssessment& a) {
  std::string out = a.name + ": " + a.role + " T=" + std::to_string(a.tunnel_score) +
                    " Kd=" + std::to_string(a.carrier_score);
  for (const auto& r : a.reasons) out += " | " + r;
  return out;
}

TEST(LanScenario, TheEthernetAdapterIsTheCarrierEgress) {
  // Stops here when the suite was picked for another scenario, before the comparisons below fail
  // for reasons that have nothing to do with the collector.
  ASSERT_EQ(lab("LAB_SCENARIO"), "lan");
  const Adapter* eth = adapter_named(lab("LAB_INTERFACE"));
  ASSERT_NE(eth, nullptr) << "no adapter " << lab("LAB_INTERFACE");
  const AdapterAssessment* assessment = assessment_of(*eth);
  ASSERT_NE(assessment, nullptr);
  EXPECT_EQ(assessment->role, "Carrier") << describe(*assessment);
  EXPECT_TRUE(assessment->has_default_route_v4);
  EXPECT_TRUE(assessment->has_conventional_gateway);

  const EgressFacts& egress = facts().egress;
  ASSERT_TRUE(egress.best_route_v4.has_value());
  // The egress must be the same adapter by index and by name, so a name taken from another adapter
  // would show up here.
  EXPECT_EQ(egress.egress_if_index, eth->if_index);
  EXPECT_EQ(egress.adapter_name, lab("LAB_INTERFACE"));
  EXPECT_EQ(egress.ipv4_adapter_name, lab("LAB_INTERFACE"));
  EXPECT_EQ(egress.ipv4_source, lab("LAB_CLIENT_ADDRESS"));
  EXPECT_EQ(egress.adapter_ipv4_cidr, lab("LAB_CLIENT_ADDRESS") + "/" + lab("LAB_PREFIX_LENGTH"));
  ASSERT_TRUE(egress.default_route_v4.has_value());
  EXPECT_EQ(egress.ipv4_gateway, lab("LAB_GATEWAY"));
  ASSERT_TRUE(egress.assessment.has_value());
  EXPECT_EQ(egress.assessment->role, "Carrier");
  EXPECT_FALSE(egress.tunnel_like);
  EXPECT_TRUE(egress.internet_reachable_v4) << "the simulated public resolver answers its echo";
}

TEST(LanScenario, NothingIsIntercepted) {
  const InterceptionVerdict& v = facts().interception;
  // Joined only for the failure message; the level and the confidence are what is checked.
  std::string reasons;
  for (const auto& r : v.reasons) reasons += r + "; ";
  EXPECT_EQ(v.level, "NONE") << "score " << v.score << ": " << reasons;
  // A verdict of NONE still carries a confidence of 0.2, not 0.
  EXPECT_DOUBLE_EQ(v.confidence, 0.2);
}

TEST(LanScenario, ThePhysicalSideIsTheEthernetAndItsGateway) {
  const Facts& f = facts();
  // An assertion rather than an expectation, because the next line takes element 0. It also
  // requires that no second adapter counts as physical.
  ASSERT_EQ(f.physical_candidates_v4.size(), 1u);
  const PhysicalCandidate& c = f.physical_candidates_v4[0];
  EXPECT_EQ(c.friendly_name, lab("LAB_INTERFACE"));
  EXPECT_EQ(c.gateway, lab("LAB_GATEWAY"));
  // The addresses are one string, so equality also means that no further address is listed.
  EXPECT_EQ(c.addresses, lab("LAB_CLIENT_ADDRESS"));
  EXPECT_EQ(c.family, AddressFamily::IPv4);
  EXPECT_EQ(f.primary_physical_gateway, lab("LAB_GATEWAY"));
  EXPECT_EQ(f.lan_gateway, lab("LAB_GATEWAY"));  // no DHCP server in the lab

  // Searched by gateway because the position of a probe in the list is not fixed here. The end
  // check that follows has to stop the test, since the end iterator must not be dereferenced.
  const auto probe = std::find_if(f.gateway_probes.begin(), f.gateway_probes.end(),
                                  [](const GatewayProbe& p) { return p.gateway == lab("LAB_GATEWAY"); });
  ASSERT_NE(probe, f.gateway_probes.end());
  EXPECT_EQ(probe->family, "IPv4");
  EXPECT_EQ(probe->status, "OK");
  EXPECT_EQ(probe->if_index, c.if_index);
}

TEST(TunScenario, TheEgressIsTheTunAdapterWithATunnelRole) {
  ASSERT_EQ(lab("LAB_SCENARIO"), "tun");
  const Adapter* tun = adapter_named(lab("LAB_TUN_INTERFACE"));
  ASSERT_NE(tun, nullptr) << "no adapter " << lab("LAB_TUN_INTERFACE");

  const EgressFacts& egress = facts().egress;
  ASSERT_TRUE(egress.best_route_v4.has_value());
  EXPECT_EQ(egress.egress_if_index, tun->if_index);
  EXPECT_EQ(egress.adapter_name, lab("LAB_TUN_INTERFACE"));
  EXPECT_EQ(egress.adapter_ipv4_cidr, lab("LAB_TUN_ADDRESS") + "/" + lab("LAB_TUN_PREFIX_LENGTH"));
  // 0.0.0.0/1 and 128.0.0.0/1 are no default routes; the gateway is the
  // peer they lead to.
  EXPECT_FALSE(egress.default_route_v4.has_value());
  EXPECT_EQ(egress.ipv4_gateway, lab("LAB_TUN_PEER"));
  ASSERT_TRUE(egress.assessment.has_value());
  // Any role that is_tunnel_like_role accepts will do here; the exact name is left open, and the
  // verdict test below depends on which one it is.
  EXPECT_TRUE(is_tunnel_like_role(egress.assessment->role)) << describe(*egress.assessment);
  EXPECT_TRUE(egress.tunnel_like);
  // The TUN adapter's own address is what must be recognised as fake-IP, and it must be the only
  // one listed.
  EXPECT_EQ(egress.assessment->fake_ip_addresses, lab("LAB_TUN_ADDRESS"));
  EXPECT_TRUE(has_reason(egress.assessment->reasons, "tunnel/VPN identity in adapter, service or driver"));
  EXPECT_FALSE(egress.internet_reachable_v4) << "nothing answers behind the TUN";
}

TEST(TunScenario, TheVerdictSeesTheTunnelAndItsFakeIp) {
  const InterceptionVerdict& v = facts().interception;
  std::string reasons;
  for (const auto& r : v.reasons) reasons += r + "; ";
  // Three levels are accepted because the role of the egress may be any tunnel-like one; the block
  // at the end narrows this for one role.
  EXPECT_TRUE(v.level == "VISIBLE-TUNNEL" || v.level == "LIKELY" || v.level == "POSSIBLE")
      << v.level << " score " << v.score << ": " << reasons;
  EXPECT_TRUE(has_reason(v.reasons, "selected adapter exposes fake-IP style address/DNS")) << reasons;
  // Only the exact role "Tunnel" fixes the verdict to VISIBLE-TUNNEL with full confidence. For
  // another tunnel-like role the wider check above is all that applies.
  if (facts().egress.assessment && facts().egress.assessment->role == "Tunnel") {
    EXPECT_EQ(v.level, "VISIBLE-TUNNEL");
    EXPECT_DOUBLE_EQ(v.confidence, 1.0);
  }
}

TEST(LanScenario, TheRouteSourceConnectionLeavesWhereTheRouteSays) {
  const RouteSourceCheck& check = facts().route_source;
  const Adapter* eth = adapter_named(lab("LAB_INTERFACE"));
  ASSERT_NE(eth, nullptr);
  EXPECT_EQ(check.target, "1.1.1.1:443");
  EXPECT_TRUE(check.connected) << "the lab's route-source target accepts on port 443";
  EXPECT_EQ(check.local_address, lab("LAB_CLIENT_ADDRESS"));
  // The index the route names and the one the connection really used are each compared with the
  // Ethernet adapter, so a failure shows which of the two is off; mismatch alone would not.
  EXPECT_EQ(check.route_if_index, eth->if_index);
  EXPECT_EQ(check.actual_if_index, eth->if_index);
  EXPECT_FALSE(check.mismatch);
}

TEST(TunScenario, TheRouteSourceConnectIntoTheTunGetsNoAnswer) {
  const RouteSourceCheck& check = facts().route_source;
  const Adapter* tun = adapter_named(lab("LAB_TUN_INTERFACE"));
  ASSERT_NE(tun, nullptr);
  EXPECT_FALSE(check.connected);
  EXPECT_EQ(check.local_address, "");
  EXPECT_EQ(check.route_if_index, tun->if_index);
  // Without a connection there is no local address and the actual index stays 0. That differs from
  // the route's index, yet it must not count as a mismatch, because a failed connect says nothing
  // about where traffic leaves.
  EXPECT_EQ(check.actual_if_index, 0u);
  EXPECT_FALSE(check.mismatch);
}

// The campus hosts' routes: all four leave where the scenario routes them,
// and a resolver's answer routed through the LAN is "direct".
std::vector<std::string> campus_lab_hosts() {
  return {lab("LAB_CAMPUS_PORTAL"), lab("LAB_CAMPUS_API"), lab("LAB_CAMPUS_RESOLVER1"), lab("LAB_CAMPUS_RESOLVER2")};
}

TEST(LanScenario, TheCampusHostsAndTheResolversAnswersAreReachedThroughTheEthernet) {
  const CampusFacts& campus = facts().campus;
  for (const std::string& host : campus_lab_hosts()) {
    // Checked first because at() throws for a missing key, while this names the host that has no
    // route.
    ASSERT_TRUE(campus.route_adapters.count(host)) << host;
    EXPECT_EQ(campus.route_adapters.at(host), lab("LAB_INTERFACE")) << host;
  }
  // The two resolvers are also among the campus hosts above; here it is their answers that count,
  // which must be the lab's own and be classed as "direct".
  for (const std::string& resolver : {lab("LAB_CAMPUS_RESOLVER1"), lab("LAB_CAMPUS_RESOLVER2")}) {
    ASSERT_TRUE(campus.dns.count(resolver)) << resolver;
    EXPECT_EQ(campus.dns.at(resolver).answer, lab("LAB_DNS_ANSWER")) << resolver;
    EXPECT_EQ(campus.dns.at(resolver).kind, "direct") << resolver;
  }
}

TEST(TunScenario, TheCampusHostsAreReachedThroughTheTun) {
  const CampusFacts& campus = facts().campus;
  for (const std::string& host : campus_lab_hosts()) {
    ASSERT_TRUE(campus.route_adapters.count(host)) << host;
    EXPECT_EQ(campus.route_adapters.at(host), lab("LAB_TUN_INTERFACE")) << host;
  }
}

// The simulated core (tests/wine/core_helper.cpp) runs as mihomo.exe with
// -d and -f; under Wine its sockets have owner 0, so it is found by its
// name in the process list alone (which keeps names without ".exe").
const CoreInfo* simulated_core() {
  // Accepts the name with and without ".exe". The pointer leads into core_infos itself, not to a
  // copy, which the index check in the next test relies on.
  for (const CoreInfo& core : facts().core_infos)
    if (core.name == "mihomo" || core.name == "mihomo.exe") return &core;
  return nullptr;
}

TEST(CoreScenario, TheCoreIsFoundByNameAndItsConfigurationThroughItsCommandLine) {
  ASSERT_EQ(lab("LAB_SCENARIO"), "core");
  const CoreInfo* core = simulated_core();
  ASSERT_NE(core, nullptr) << facts().core_infos.size() << " core candidate(s)";
  EXPECT_TRUE(core->is_mihomo);
  // The map leads from a process ID to a position in core_infos. Subtracting data() gives the
  // position of this entry, so the first core must map to 0, the second to 1.
  EXPECT_EQ(facts().core_index_by_pid.at(core->pid), static_cast<std::size_t>(core - facts().core_infos.data()));
  // Wine shows the Unix root as drive Z:, so a directory /lab/core is expected as Z:\lab\core. The
  // command line has only the relative name config.yaml, so the full path shows that it was joined
  // with the core's directory.
  std::string windows_dir = "Z:" + lab("LAB_CORE_DIR");
  for (char& c : windows_dir)
    if (c == '/') c = '\\';
  EXPECT_EQ(core->config_path, windows_dir + "\\config.yaml");
  EXPECT_NE(core->process.command_line.find(" -f config.yaml"), std::string::npos) << core->process.command_line;
  EXPECT_EQ(core->tun_stack, lab("LAB_CORE_TUN_STACK"));
  EXPECT_EQ(core->find_process_mode, "strict");
  // The local SOCKS5 entry (its name after its type); the remote relay is no
  // address of this host.
  ASSERT_EQ(core->proxies.size(), 1u);
  EXPECT_EQ(core->proxies[0].name, "lab-local");
  EXPECT_EQ(core->proxies[0].proxy_type, "socks5");
  EXPECT_EQ(core->proxies[0].server, "127.0.0.1");
  // The variable is text, so the port is turned into text as well and compared digit by digit.
  EXPECT_EQ(std::to_string(core->proxies[0].port), lab("LAB_CORE_SOCKS_PORT"));
}

TEST(CoreScenario, TheControllerAnswersWithTheSimulatedConnections) {
  const CoreInfo* core = simulated_core();
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->api_ok);
  EXPECT_EQ(core->api_endpoint, "http://" + lab("LAB_CORE_CONTROLLER"));
  // What the graph reads of each entry, the hostile texts as they were sent.
  ASSERT_EQ(core->connections.size(), 3u);
  std::vector<std::string> names, labels;
  for (const nlohmann::json& entry : core->connections) {
    // Takes "processName" and falls back to "process" when that gives no text.
    names.push_back(json_first_nonempty_str(entry["metadata"], "processName", "process"));
    labels.push_back(connection_route_label(entry));
  }
  // Comparing whole vectors checks the order too: the connections must stay as the controller
  // listed them.
  EXPECT_EQ(names, (std::vector<std::string>{"msedge.exe", "quorvel.exe", "svchost.exe"}));
  const std::string hostile = lab("LAB_CORE_HOSTILE_HOST");
  // A label is the rule, with its payload after a colon if it has one, then the chain joined by "
  // / ". The hostile text stands in both the payload and the chain of the second entry and must
  // come through unchanged in both places.
  EXPECT_EQ(labels, (std::vector<std::string>{"Match -> sim-relay",
                                              "DOMAIN:" + hostile + " -> " + hostile + " / DIRECT",
                                              "GEOIP:CN -> DIRECT"}));
  // No cut position is set, as all three connections were kept.
  EXPECT_EQ(core->connections_cut_at, std::nullopt);
}

TEST(CoreScenario, TheSecretIsKeptNowhere) {
  const std::string secret = lab("LAB_CORE_SECRET");
  // find() with an empty text returns 0, not npos, so without a secret every check below would
  // fail for the wrong reason.
  ASSERT_FALSE(secret.empty());
  for (const CoreInfo& core : facts().core_infos) {
    // The message gives the core's name and the comparison prints only positions, so a failure
    // does not write the secret to the log.
    EXPECT_EQ(core.process.command_line.find(secret), std::string::npos) << core.name;
    EXPECT_EQ(core.api_endpoint.find(secret), std::string::npos) << core.name;
  }
  // The process list has command lines of its own, apart from those in core_infos, so each process
  // is searched as well, core or not.
  for (const auto& [pid, process] : facts().processes_by_pid)
    EXPECT_EQ(process.command_line.find(secret), std::string::npos) << process.name;
}

}  // namespace
}  // namespace qv
