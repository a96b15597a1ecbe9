/*
 * Lists the present network-class devices by joining two sources: the device set gives the
 * instance id and service, the driver's registry key gives the rest. Each pass of the loop fills
 * one record and keeps it only if the driver key opens and holds a non-empty NetCfgInstanceId.
 */
#include "win/pnp_devices.h"

#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "win/registry.h"
#include "win/win_decode.h"
#include "win/win_text.h"

namespace qv {

namespace {

constexpr DWORD kInstanceIdUnits = 1024;
// In bytes, as the property call expects, so the buffer below has 512 wide characters.
constexpr DWORD kServiceBytes = 1024;
constexpr REGSAM kKeyRead = 0x20019;

// {4d36e972-e325-11ce-bfc1-08002be10318}
constexpr GUID kNetClass = {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Cuts the buffer at its first NUL, so the zero fill after the text is not converted.
std::string text_of(const wchar_t* units, std::size_t max_units) {
  const std::u16string_view text = units_before_nul(reinterpret_cast<const char16_t*>(units), max_units);
  return wide_to_string(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

}  // namespace

std::vector<PnpNetDevice> list_pnp_net_devices() {
  std::vector<PnpNetDevice> out;
  HDEVINFO set = SetupDiGetClassDevsW(&kNetClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  // Frees the device set on every way out of the function, including an exception while a record
  // is built.
  struct SetGuard {
    HDEVINFO set;
    ~SetGuard() { SetupDiDestroyDeviceInfoList(set); }
  } guard{set};
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // A failed call ends the list, normally because the index has passed the last device.
    if (!SetupDiEnumDeviceInfo(set, index, &device)) break;

    PnpNetDevice record;
    // A new zero-filled buffer for each device; if the query fails, the field stays empty and the
    // device can still be listed.
    std::vector<wchar_t> instance_id(kInstanceIdUnits, L'\0');
    if (SetupDiGetDeviceInstanceIdW(set, &device, instance_id.data(), kInstanceIdUnits, nullptr))
      record.instance_id = text_of(instance_id.data(), kInstanceIdUnits);
    std::vector<wchar_t> service(kServiceBytes / sizeof(wchar_t), L'\0');
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(service.data()),
                                          kServiceBytes, nullptr))
      record.service = text_of(service.data(), service.size());

    HKEY driver_key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, kKeyRead);
    if (driver_key == nullptr || driver_key == INVALID_HANDLE_VALUE) continue;
    // RegKey is given the raw handle as an integer, and the key is closed by hand further down. An
    // early exit added before that call would have to close it too.
    const RegKey key{reinterpret_cast<std::uintptr_t>(driver_key)};
    const std::optional<std::string> net_cfg_instance_id = reg_read_string(key, "NetCfgInstanceId");
    record.provider = reg_read_string(key, "ProviderName").value_or("");
    record.inf_path = reg_read_string(key, "InfPath").value_or("");
    record.driver_version = reg_read_string(key, "DriverVersion").value_or("");
    record.characteristics = reg_read_dword(key, "Characteristics").value_or(0);
    reg_close_key(key);

    // Tested only after the key is closed, so skipping a device here leaves no key open.
    if (!net_cfg_instance_id || net_cfg_instance_id->empty()) continue;
    record.net_cfg_instance_id = *net_cfg_instance_id;
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace qv
