/*
 * A vector of JSON values can be copied or destroyed only where the JSON type is complete, so
 * these defaults need the full include above them.
 */
#include "facts/core_records.h"

#include <nlohmann/json.hpp>

namespace qv {

CoreInfo::CoreInfo() = default;
CoreInfo::CoreInfo(const CoreInfo&) = default;
CoreInfo::CoreInfo(CoreInfo&&) noexcept = default;
CoreInfo& CoreInfo::operator=(const CoreInfo&) = default;
CoreInfo& CoreInfo::operator=(CoreInfo&&) noexcept = default;
CoreInfo::~CoreInfo() = default;

}  // namespace qv
