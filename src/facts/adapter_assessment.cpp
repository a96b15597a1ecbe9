#include "facts/adapter_assessment.h"

namespace qv {

AdapterAssessment default_adapter_assessment() { return AdapterAssessment{}; }

bool is_tunnel_like_role(std::string_view role) { return role == "Tunnel" || role == "SuspectedTunnel"; }

std::optional<bool> assessment_is_tunnel_like(const AdapterAssessment* assessment) {
  if (!assessment) return std::nullopt;
  return is_tunnel_like_role(assessment->role);
}

std::optional<bool> assessment_is_carrier(const AdapterAssessment* assessment) {
  if (!assessment) return std::nullopt;
  return assessment->role == "Carrier";
}

}  // namespace qv
