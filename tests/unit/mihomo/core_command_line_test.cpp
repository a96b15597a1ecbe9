// The options read from a proxy core's command line and the masking of
// its secret.
#include "mihomo/core_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mihomo/core_config.h"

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

TEST(CmdlineOptionValue, ArgumentsAsTheCoreReadsThem) {
  // Launchers quote whole arguments, and the core splits its command line
  // by the platform's rules: where the pattern finds no value or a shorter
  // one, the value is the argument's as the core reads it. An option inside
  // another argument (a quoted value, the program's own path) is none.
  struct Case {
    std::string command_line, name, expected;
  };
  const std::string spaced_home = R"(mihomo.exe -d "C:\Users\a\My -f dir" -f config.yaml)";
  const std::string taken_value = R"(mihomo.exe -d -secret -f c.yaml)";
  const std::vector<Case> cases{
      {R"("C:\core\mihomo.exe" -d C:\core "--secret=hunter2 x")", "secret", "hunter2 x"},
      {R"(mihomo.exe "-secret=hunter2")", "secret", "hunter2"},
      {R"(mihomo.exe "-secret" hunter2)", "secret", "hunter2"},
      {R"(mihomo.exe -secret="a\"b c")", "secret", R"(a"b c)"},
      {R"(mihomo.exe -secret "a b"c -f x)", "secret", "a bc"},
      {R"(mihomo.exe -secret=a"b c" -f x)", "secret", "ab c"},
      {spaced_home, "f", "config.yaml"},
      {spaced_home, "d", R"(C:\Users\a\My -f dir)"},
      {R"(mihomo.exe -d "D:\tools -secret x" -secret s3cr3t)", "secret", "s3cr3t"},
      {R"("C:\My -f x\mihomo.exe" -d y)", "f", ""},
      {R"("C:\core\mihomo.exe"-secret=s3)", "secret", "s3"},
      // The argument after an option that takes a value is that value.
      {taken_value, "d", "-secret"},
      {taken_value, "secret", ""},
      {taken_value, "f", "c.yaml"},
      // Where the pattern reads as much or more, its reading holds.
      {R"(mihomo.exe -secret=x\"y)", "secret", R"(x\"y)"},
      {"mihomo.exe -secret\nvalue", "secret", "value"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cmdline_option_value(c.command_line, c.name), c.expected) << c.name << " in " << c.command_line;
  EXPECT_EQ(core_config_path_of(spaced_home), R"(C:\Users\a\My -f dir\config.yaml)");
}

TEST(RedactCmdlineOption, EveryValueOfTheOptionReadsStars) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"(mihomo.exe -d C:\core --secret s3cr3t -f c.yaml)", R"(mihomo.exe -d C:\core --secret *** -f c.yaml)"},
      {R"(mihomo.exe --secret="two words" -secret=x)", R"(mihomo.exe --secret="***" -secret=***)"},
      {R"(mihomo.exe --secret= -f c.yaml)", R"(mihomo.exe --secret= -f c.yaml)"},
      {R"(mihomo.exe -f c.yaml)", R"(mihomo.exe -f c.yaml)"},
      {R"(x--secret y)", R"(x--secret y)"},
      // Whole quoted arguments keep their quotes around the mask; a value
      // the core reads past its quotes is masked to the argument's end.
      {R"("C:\core\mihomo.exe" -d C:\core "--secret=hunter2 x")", R"("C:\core\mihomo.exe" -d C:\core "--secret=***")"},
      {R"(mihomo.exe "-secret=hunter2" -f c.yaml)", R"(mihomo.exe "-secret=***" -f c.yaml)"},
      {R"(mihomo.exe "-secret" hunter2)", R"(mihomo.exe "-secret" ***)"},
      {R"(mihomo.exe -secret="a\"b c" -f c.yaml)", R"(mihomo.exe -secret="***" -f c.yaml)"},
      {R"(mihomo.exe -secret=a"b c" -f c.yaml)", R"(mihomo.exe -secret=*** -f c.yaml)"},
      {R"(mihomo.exe -secret "a b"c -f c.yaml)", R"(mihomo.exe -secret "***" -f c.yaml)"},
      {R"(mihomo.exe -secret=a"b c)", R"(mihomo.exe -secret=***)"},
      {R"(mihomo.exe -secret "a b"c"d)", R"(mihomo.exe -secret "***")"},
      {R"(mihomo.exe -secret ab"c d"e")", R"(mihomo.exe -secret ***)"},
      {"mihomo.exe -secret\na\"b c\" -f c.yaml", "mihomo.exe -secret\n*** -f c.yaml"},
      // Read by the pattern alone (no program's name before the option):
      // masked to the end of its argument too.
      {R"(--secret "a\" b" -f c.yaml)", R"(--secret "***" -f c.yaml)"},
      // Text inside another argument is no option and stays.
      {R"(mihomo.exe -d "D:\tools -secret x" -secret s3cr3t)", R"(mihomo.exe -d "D:\tools -secret x" -secret ***)"},
      {R"(mihomo.exe -d -secret -f c.yaml)", R"(mihomo.exe -d -secret -f c.yaml)"},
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
  // Every copy of the value read from the command line goes, also where
  // the command line writes it with quotes inside.
  EXPECT_EQ(redact_secret(R"(mihomo.exe "--secret=hunter2 x" --note="hunter2 x")", ""),
            R"(mihomo.exe "--secret=***" --note="***")");
  EXPECT_EQ(redact_secret(R"(mihomo.exe -secret hunter2 --note=hun""ter2 "hunter"2)", ""),
            R"(mihomo.exe -secret *** --note=*** "***")");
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
