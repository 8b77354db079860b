#include "StandInPage.h"

#include "stand-in-engine/StandInPageText.inc"

namespace murmo {

std::string_view standInDashboardPage() { return {kStandInDashboardPage, sizeof kStandInDashboardPage - 1}; }

std::string_view standInDashboardScript() { return {kStandInDashboardScript, sizeof kStandInDashboardScript - 1}; }

}  // namespace murmo
