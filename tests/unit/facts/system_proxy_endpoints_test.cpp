// The system proxy's endpoints: which ProxyServer pieces name a port, and
// which of them a local listener serves, with its owner.
#include "facts/system_proxy_endpoints.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SystemProxyEntryPort, TheTwoToFiveDigitsAfterTheAddress) {
  const struct {
    const char* piece;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"127.0.0.1:7890", 7890},
      {"http=127.0.0.1:7890", 7890},
      {"socks = 127.0.0.1:1080", 1080},
      {"HTTPS=127.0.0.1:7890", 7890},  // the scheme in upper case: the match starts at the address
      {"proxy.corp.example:3128", 3128},
      {"Proxy-1.Corp:3128", 3128},
      {"localhost:65535", 65535},
      {"  127.0.0.1:7890  ", 7890},
      {"127.0.0.1:10", 10},
      // A bracketed IPv6 host: the port is the number after "]:".
      {"[fe80::10]:7890", 7890},
      {"https=[2001:db8::1]:8443", 8443},
      {"[::1]:7890", 7890},
      {"[fe80::10]", std::nullopt},  // no port, and ":10" is part of the address
      {"[fe80::10]:123456", std::nullopt},
      // Ports that are none.
      {"127.0.0.1:123456", std::nullopt},  // six digits, not their first five
      {"127.0.0.1:78901", std::nullopt},   // above 65535
      {"127.0.0.1:78901 proxy:8080", std::nullopt},  // the first port decides
      {"a:1 b:123456 c:8080", 8080},        // where no port stands, the next one counts
      {"[::1]:78901 [::2]:8080", std::nullopt},
      {"[::1] [::2]:8080", 8080},
      {"http=\t127.0.0.1:00", 0},
      {"127.0.0.1:8", std::nullopt},       // one digit
      {"127.0.0.1", std::nullopt},
      {"direct", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(system_proxy_entry_port(c.piece), c.port) << c.piece;
}

// However long a piece is (the registry holds values far longer than any
// real ProxyServer), its port is read as in a short one.
TEST(SystemProxyEntryPort, LongPiecesNameTheirPortWhateverTheirLength) {
  const struct {
    std::string prefix;
    const char* rest;
    std::optional<std::uint16_t> port;
  } shapes[] = {
      {std::string(1, 'a'), " 127.0.0.1:8080", 8080},
      {std::string(1, 'a'), ":8080", 8080},
      {std::string(1, '.'), ":123456 127.0.0.1:8080", 8080},
      {std::string(1, '['), "] [::1]:7890", 7890},
      {std::string(1, '['), "]:7890", 7890},
      {std::string(1, '['), "", std::nullopt},
      {std::string(1, 'a'), " 127.0.0.1", std::nullopt},
  };
  for (const auto& shape : shapes) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{14138}, std::size_t{200000}, std::size_t{1} << 20}) {
      std::string piece;
      piece.reserve(length + 32);
      while (piece.size() < length) piece += shape.prefix;
      piece += shape.rest;
      EXPECT_EQ(system_proxy_entry_port(piece), shape.port) << shape.prefix << " x " << length << shape.rest;
    }
  }
  // The piece as a ProxyServer value, between two short ones.
  const std::string value = "http=127.0.0.1:7890;" + std::string(14138, 'a') + " 127.0.0.1:8080;socks=[::1]:1080";
  const std::vector<SystemProxyEntry> entries = system_proxy_entries(value);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].port, 8080);
  EXPECT_EQ(entries[1].host, "127.0.0.1");
  EXPECT_EQ(entries[2], (SystemProxyEntry{"socks=[::1]:1080", "::1", 1080}));
}

TEST(SystemProxyEntries, PiecesWithAPortInOrderTrimmedWithTheirHosts) {
  EXPECT_EQ(system_proxy_entries("http=127.0.0.1:7890;https=127.0.0.1:7890"),
            (std::vector<SystemProxyEntry>{{"http=127.0.0.1:7890", "127.0.0.1", 7890},
                                           {"https=127.0.0.1:7890", "127.0.0.1", 7890}}));
  EXPECT_EQ(system_proxy_entries(" http=127.0.0.1:7890 ;;ftp=proxy:21;direct;socks=[fe80::10]:1080;"),
            (std::vector<SystemProxyEntry>{{"http=127.0.0.1:7890", "127.0.0.1", 7890},
                                           {"ftp=proxy:21", "proxy", 21},
                                           {"socks=[fe80::10]:1080", "fe80::10", 1080}}));
  EXPECT_EQ(system_proxy_entries("HTTP=Proxy-1.Corp:3128"),
            (std::vector<SystemProxyEntry>{{"HTTP=Proxy-1.Corp:3128", "Proxy-1.Corp", 3128}}));
  EXPECT_TRUE(system_proxy_entries("").empty());
  EXPECT_TRUE(system_proxy_entries(";;").empty());
}

TcpSocketEntry listener(std::string address, std::uint16_t port, std::uint32_t pid) {
  const bool v6 = address.find(':') != std::string::npos;
  return TcpSocketEntry{std::move(address), v6 ? "::" : "0.0.0.0", kTcpStateListen, pid, port, 0};
}

class SystemProxyOwner : public ::testing::Test {
 protected:
  SystemProxyOwner() {
    facts.local_addresses_normalized = {"192.168.1.20", "127.0.0.1", "::1"};
    facts.local_addresses_raw = {"localhost", "lab-pc"};
    facts.processes_by_pid[4400] = ProcessEntry{"mihomo", "", "", 4400};
    facts.processes_by_pid[900] = ProcessEntry{"svchost", "", "", 900};
  }

  const ProxySettings& resolve(std::string server, bool active = true) {
    facts.proxy.proxy_enable = active;
    facts.proxy.proxy_server = std::move(server);
    facts.proxy.system_proxy_active = active;
    resolve_system_proxy_endpoints(facts);
    return facts.proxy;
  }

  Facts facts;
};

TEST_F(SystemProxyOwner, ALocalListenerOnTheEndpointIsItsOwner) {
  facts.tcp_listeners = {listener("0.0.0.0", 135, 900), listener("127.0.0.1", 7890, 4400)};
  const ProxySettings& proxy = resolve("127.0.0.1:7890");
  EXPECT_EQ(proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"127.0.0.1:7890", 7890, true}}));
  EXPECT_EQ(proxy.owner_name, "mihomo");
  EXPECT_EQ(proxy.owner_pid, "4400");
  EXPECT_FALSE(proxy.inventory_searched);
}

TEST_F(SystemProxyOwner, PerSchemeEntriesGiveOneEndpointEachAndTheFirstSetsTheOwner) {
  facts.tcp_listeners = {listener("127.0.0.1", 7891, 900), listener("127.0.0.1", 7890, 4400)};
  const ProxySettings& proxy = resolve("http=127.0.0.1:7890;https=127.0.0.1:7890;socks=127.0.0.1:7891");
  EXPECT_EQ(proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"http=127.0.0.1:7890", 7890, true},
                                                               {"https=127.0.0.1:7890", 7890, true},
                                                               {"socks=127.0.0.1:7891", 7891, true}}));
  EXPECT_EQ(proxy.owner_name, "mihomo");
  EXPECT_EQ(proxy.owner_pid, "4400");
}

TEST_F(SystemProxyOwner, ARemoteProxyIsNotServedByALocalProgramOnTheSamePort) {
  facts.tcp_listeners = {listener("0.0.0.0", 3128, 900), listener("127.0.0.1", 3128, 4400)};
  const ProxySettings& proxy = resolve("proxy.corp.example:3128;10.0.0.5:3128");
  EXPECT_EQ(proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"proxy.corp.example:3128", 3128, false},
                                                               {"10.0.0.5:3128", 3128, false}}));
  EXPECT_EQ(proxy.owner_name, "");
  EXPECT_EQ(proxy.owner_pid, "");
  EXPECT_TRUE(proxy.inventory_searched);
}

// A user name and password in front of the host are never read as its port.
TEST_F(SystemProxyOwner, UserInformationIsNoPort) {
  facts.tcp_listeners = {listener("127.0.0.1", 4321, 900), listener("127.0.0.1", 7890, 4400)};
  const ProxySettings& proxy =
      resolve("http=ops:4321@127.0.0.1:7890;https=socks5://u:55/x@127.0.0.1:7890;ops:99999@10.0.0.5:3128");
  EXPECT_EQ(proxy.endpoints,
            (std::vector<SystemProxyEndpoint>{{"http=ops:4321@127.0.0.1:7890", 7890, true},
                                              {"https=socks5://u:55/x@127.0.0.1:7890", 7890, true},
                                              {"ops:99999@10.0.0.5:3128", 3128, false}}));
  EXPECT_EQ(proxy.owner_name, "mihomo");
  EXPECT_EQ(proxy.owner_pid, "4400");
  EXPECT_FALSE(proxy.inventory_searched);
}

TEST_F(SystemProxyOwner, HostsOfThisMachineAreServedByLoopbackAndWildcardListeners) {
  const struct {
    const char* server;
    TcpSocketEntry listener;
    bool listening;
  } cases[] = {
      {"localhost:7890", listener("::1", 7890, 4400), true},
      {"[::1]:7890", listener("::1", 7890, 4400), true},
      {"[fe80::10]:7890", listener("::", 7890, 4400), false},  // not an address of this host
      {"http=127.0.0.1:7890", listener("::", 7890, 4400), true},
      {"192.168.1.20:7890", listener("0.0.0.0", 7890, 4400), true},
      {"LAB-PC:7890", listener("127.0.0.1", 7890, 4400), true},
      {"127.0.0.1:7890", listener("192.168.1.20", 7890, 4400), false},
      {"127.0.0.1:7890", listener("127.0.0.1", 7891, 4400), false},
  };
  for (const auto& c : cases) {
    facts.proxy = ProxySettings{};
    facts.tcp_listeners = {c.listener};
    const ProxySettings& proxy = resolve(c.server);
    ASSERT_EQ(proxy.endpoints.size(), 1u) << c.server;
    EXPECT_EQ(proxy.endpoints[0].listening, c.listening) << c.server << " / " << c.listener.local_address;
    EXPECT_EQ(proxy.owner_name, c.listening ? "mihomo" : "") << c.server;
    EXPECT_EQ(proxy.inventory_searched, !c.listening) << c.server;
  }
}

TEST_F(SystemProxyOwner, AListenerWhoseProcessHasGoneLeavesTheOwnerToALaterEndpoint) {
  facts.tcp_listeners = {listener("127.0.0.1", 7890, 31337), listener("127.0.0.1", 7891, 4400)};
  const ProxySettings& proxy = resolve("http=127.0.0.1:7890;https=127.0.0.1:7891");
  EXPECT_EQ(proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"http=127.0.0.1:7890", 7890, true},
                                                               {"https=127.0.0.1:7891", 7891, true}}));
  EXPECT_EQ(proxy.owner_name, "mihomo");
  EXPECT_EQ(proxy.owner_pid, "4400");
  EXPECT_FALSE(proxy.inventory_searched);
}

TEST_F(SystemProxyOwner, AListenerOfAnUnknownProcessNamesNoOwnerAndTheSearchRuns) {
  facts.tcp_listeners = {listener("127.0.0.1", 7890, 31337)};
  const ProxySettings& proxy = resolve("127.0.0.1:7890");
  EXPECT_EQ(proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"127.0.0.1:7890", 7890, true}}));
  EXPECT_EQ(proxy.owner_name, "");
  EXPECT_EQ(proxy.owner_pid, "");
  EXPECT_TRUE(proxy.inventory_searched);
}

TEST_F(SystemProxyOwner, PidZeroNamesNoOwnerEvenWhenTheSnapshotListsIt) {
  facts.processes_by_pid[0] = ProcessEntry{"[System Process]", "", "", 0};
  facts.tcp_listeners = {listener("127.0.0.1", 7890, 0), listener("127.0.0.1", 7891, 4400)};
  const ProxySettings& proxy = resolve("http=127.0.0.1:7890;https=127.0.0.1:7891");
  EXPECT_TRUE(proxy.endpoints[0].listening);
  EXPECT_EQ(proxy.owner_name, "mihomo");
  EXPECT_EQ(proxy.owner_pid, "4400");
}

TEST_F(SystemProxyOwner, NothingListeningStartsTheSearch) {
  const ProxySettings& proxy = resolve("127.0.0.1:7890");
  EXPECT_EQ(proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"127.0.0.1:7890", 7890, false}}));
  EXPECT_TRUE(proxy.inventory_searched);
}

TEST_F(SystemProxyOwner, AnInactiveProxyOrOneWithoutPortsHasNoEndpointsAndNoSearch) {
  facts.tcp_listeners = {listener("127.0.0.1", 7890, 4400)};
  const ProxySettings& inactive = resolve("127.0.0.1:7890", false);
  EXPECT_TRUE(inactive.endpoints.empty());
  EXPECT_EQ(inactive.owner_name, "");
  EXPECT_FALSE(inactive.inventory_searched);

  facts.proxy = ProxySettings{};
  const ProxySettings& portless = resolve("proxy.corp.example;127.0.0.1:123456");
  EXPECT_TRUE(portless.endpoints.empty());
  EXPECT_FALSE(portless.inventory_searched);
}

}  // namespace
}  // namespace qv
