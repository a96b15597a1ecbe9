/*
 * Checks how a controller address, with or without a scheme, becomes a host and port to connect
 * to, and which texts are refused. The scheme does not show in the parsed endpoint, so a separate
 * function answers whether it was https.
 */
#include "mihomo/controller_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(ParseControllerAddress, HostAndPort) {
  struct Case {
    std::string text;
    std::optional<ControllerEndpoint> expected;
  };
  const std::vector<Case> cases{
      {"127.0.0.1:9090", ControllerEndpoint{"127.0.0.1", 9090}},
      {"  127.0.0.1:9090\t", ControllerEndpoint{"127.0.0.1", 9090}},
      {"0.0.0.0:9097", ControllerEndpoint{"127.0.0.1", 9097}},
      {"[::]:9097", ControllerEndpoint{"127.0.0.1", 9097}},
      {"[::1]:9090", ControllerEndpoint{"::1", 9090}},
      {"http://127.0.0.1:9090/ui", ControllerEndpoint{"127.0.0.1", 9090}},
      {"https://core.lan:9443/", ControllerEndpoint{"core.lan", 9443}},
      {"localhost", ControllerEndpoint{"localhost", 80}},
      {"http://localhost/ui:1", ControllerEndpoint{"localhost", 80}},
      {"127.0.0.1:+9090", ControllerEndpoint{"127.0.0.1", 9090}},
      // An empty host binds every address, as "0.0.0.0" does.
      {":9090", ControllerEndpoint{"127.0.0.1", 9090}},
      // The scheme test is exact: "HTTP://" is part of the host text.
      {"HTTP://h:1", std::nullopt},
      {"127.0.0.1:ui", std::nullopt},
      {"127.0.0.1:0", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_controller_address(c.text), c.expected) << c.text;
}

TEST(ParseControllerAddress, HttpsIsToldApart) {
  EXPECT_TRUE(controller_address_is_https("https://127.0.0.1:9090"));
  EXPECT_TRUE(controller_address_is_https("  https://x"));
  EXPECT_FALSE(controller_address_is_https("http://127.0.0.1:9090"));
  EXPECT_FALSE(controller_address_is_https("127.0.0.1:9090"));
  EXPECT_FALSE(controller_address_is_https("HTTPS://x"));
}

}  // namespace
}  // namespace qv
