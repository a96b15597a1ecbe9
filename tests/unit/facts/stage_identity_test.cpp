// The identity stage against the fake of the Windows layer.
#include <gtest/gtest.h>

#include "facts/collector_stages.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

constexpr const char* kVersionKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

class HostIdentity : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }

  static void set_version(const char* product, const char* edition, fake::RegValue build) {
    auto& key = fake::state().registry[kVersionKey];
    if (product) key.values["ProductName"] = fake::reg_sz_value(product);
    if (edition) key.values["EditionID"] = fake::reg_sz_value(edition);
    key.values["CurrentBuildNumber"] = build;
  }

  static Facts collect() {
    Facts facts;
    collect_identity(facts);
    return facts;
  }
};

TEST_F(HostIdentity, NameOsAndTimeFromTheSystem) {
  fake::state().env["COMPUTERNAME"] = "LAB-PC";
  fake::state().ui_language = 0x0409;
  fake::state().now = LocalTime{2025, 2, 3, 7, 5, 9};
  set_version("Windows 10 Pro", "Professional", fake::reg_sz_value("22631"));
  const Facts facts = collect();
  EXPECT_EQ(facts.host_name, "LAB-PC");
  EXPECT_EQ(facts.os_name, "Microsoft Windows 11 Pro");
  EXPECT_EQ(facts.generated_at, "2025-02-03 07:05:09");
  EXPECT_EQ(fake::state().open_keys, 0) << "the version key is closed";
}

TEST_F(HostIdentity, ChineseUiLanguageTakesTheEditionName) {
  fake::state().ui_language = 0x0804;
  set_version("Windows 10 Pro", "Professional", fake::reg_sz_value("22000"));
  EXPECT_EQ(collect().os_name, "Microsoft Windows 11 专业版");
}

TEST_F(HostIdentity, ABuildStoredAsANumberIsReadAsItsDecimalText) {
  set_version("Windows 10 Enterprise", "Enterprise", fake::reg_dword_value(22000));
  EXPECT_EQ(collect().os_name, "Microsoft Windows 11 Enterprise");
}

TEST_F(HostIdentity, ComputerNameMissingOrEmpty) {
  EXPECT_EQ(collect().host_name, "localhost");
  fake::state().env["COMPUTERNAME"] = "";
  EXPECT_EQ(collect().host_name, "");
}

TEST_F(HostIdentity, NoVersionKeyOrNoProductNameGivesNoOsName) {
  EXPECT_EQ(collect().os_name, "");
  set_version(nullptr, "Professional", fake::reg_sz_value("22000"));
  EXPECT_EQ(collect().os_name, "");
  EXPECT_EQ(fake::state().open_keys, 0);
}

}  // namespace
}  // namespace qv
