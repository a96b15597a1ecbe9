// The options read from a proxy core's command line and the masking of
// its secret.
#include "mihomo/core_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(CmdlineOptionValue, DashesSeparatorsAndQuotes) {
  struct Case {
    std::string command_line, name, expected;
  };
  const std::vector<Case> cases{
      {R"(mihomo.exe -f config.yaml)", "f", "config.yaml"},
      {R"(mihomo.exe --f="C:\My Files\c.yaml" -d x)", "f", R"(C:\My Files\c.yaml)"},
      {R"(mihomo.exe -fx)", "f", ""},
      {R"(mihomo.exe -d  "C:\core" -f a.yaml)", "d", R"(C:\core)"},
      {R"(mihomo.exe --secret="")", "secret", ""},
      {R"(mihomo.exe --secret= tail)", "secret", ""},
      {R"(mihomo.exe --secret=abc -secret def)", "secret", "abc"},
      {R"(mihomo.exe -ext-ctl 127.0.0.1:9090)", "ext-ctl", "127.0.0.1:9090"},
      {R"(mihomo.exe --external-controller=0.0.0.0:9097)", "external-controller", "0.0.0.0:9097"},
      // The option must follow the start of the text or white space.
      {R"(mihomo.exe x-f config.yaml)", "f", ""},
      {R"(-f first.yaml)", "f", "first.yaml"},
      {R"(mihomo.exe	-f	tabbed.yaml)", "f", "tabbed.yaml"},
      {R"(mihomo.exe ---f a)", "f", ""},
      {"", "f", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cmdline_option_value(c.command_line, c.name), c.expected) << c.command_line;
}

TEST(RedactCmdlineOption, EveryValueOfTheOptionReadsStars) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"(mihomo.exe -d C:\core --secret s3cr3t -f c.yaml)", R"(mihomo.exe -d C:\core --secret *** -f c.yaml)"},
      {R"(mihomo.exe --secret="two words" -secret=x)", R"(mihomo.exe --secret="***" -secret=***)"},
      {R"(mihomo.exe --secret= -f c.yaml)", R"(mihomo.exe --secret= -f c.yaml)"},
      {R"(mihomo.exe -f c.yaml)", R"(mihomo.exe -f c.yaml)"},
      {R"(x--secret y)", R"(x--secret y)"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(redact_cmdline_option(line, "secret"), expected) << line;
}

TEST(RedactSecret, OptionValuesAndEveryOtherCopy) {
  EXPECT_EQ(redact_secret(R"(mihomo.exe --secret s3cr3t -f c.yaml)", "s3cr3t"), R"(mihomo.exe --secret *** -f c.yaml)");
  // A secret from the configuration that the command line also holds.
  EXPECT_EQ(redact_secret(R"(mihomo.exe -f c.yaml --token=s3cr3t,s3cr3t)", "s3cr3t"),
            R"(mihomo.exe -f c.yaml --token=***,***)");
  // Without a known secret the option's value still goes.
  EXPECT_EQ(redact_secret(R"(xray.exe --secret="a b")", ""), R"(xray.exe --secret="***")");
  EXPECT_EQ(redact_secret(R"(mihomo.exe -f c.yaml)", ""), R"(mihomo.exe -f c.yaml)");
  EXPECT_EQ(redact_secret("**x**", "*"), "******x******");
  // Every copy of a secret that the command line holds many times.
  std::string many = "core.exe --secret k9 ";
  std::string masked = "core.exe --secret *** ";
  for (int i = 0; i < 50000; ++i) {
    many += "k9,";
    masked += "***,";
  }
  EXPECT_TRUE(redact_secret(many, "k9") == masked);
}

}  // namespace
}  // namespace qv
