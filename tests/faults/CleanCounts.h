#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fault_sweeps {

// The calls a clean run made, per function ("DLL!Function") and per step of its life (the
// phases, each notification its own step), in order.
class CleanCounts {
public:
    explicit CleanCounts(const nlohmann::json& report);

    std::vector<std::string> Labels() const;
    // Calls of `function` made before the step `label` began.
    unsigned long Before(const std::string& function, const std::string& label) const;
    unsigned long In(const std::string& function, const std::string& label) const;
    unsigned long Total(const std::string& function) const;

private:
    struct Step {
        std::string label;
        nlohmann::json calls;
    };
    std::vector<Step> steps;
};

}  // namespace fault_sweeps
