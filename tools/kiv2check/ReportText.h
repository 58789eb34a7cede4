#pragma once
// The report as text for an operator, from the same facts that --json prints.
#include <string>

#include <nlohmann/json.hpp>

namespace qv::tools {

// One fact a line; on failure the last line is the first reason.
std::string ReportText(const nlohmann::json& facts);

}  // namespace qv::tools
