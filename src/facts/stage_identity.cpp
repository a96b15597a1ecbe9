/*
 * Records which host the facts describe and when: the computer name, an OS name composed from
 * registry values and the user's UI language, and the local time.
 */
#include "facts/collector_stages.h"
#include "facts/os_identity.h"
#include "win/local_time.h"
#include "win/registry.h"
#include "win/system.h"

namespace qv {

namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string read_os_name() {
  const std::optional<RegKey> key = reg_open_key(RegRoot::LocalMachine, kCurrentVersionKey);
  if (!key) return {};
  OsVersionValues values;
  values.product_name = reg_read_string(*key, "ProductName");
  values.edition_id = reg_read_string(*key, "EditionID");
  values.current_build_number = reg_read_string(*key, "CurrentBuildNumber");
  // The key is closed by hand, so a return added among the reads must close it too.
  reg_close_key(*key);
  return compose_os_name(values, user_default_ui_language());
}

}  // namespace

void collect_identity(Facts& facts) {
  // An unset COMPUTERNAME gives "localhost".
  facts.host_name = env_var("COMPUTERNAME").value_or("localhost");
  facts.os_name = read_os_name();
  facts.generated_at = format_generated_at(local_time_now());
}

}  // namespace qv
