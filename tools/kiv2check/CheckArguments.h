#pragma once
// The command line of kiv2check.exe.
#include <string>
#include <vector>

namespace qv::tools {

struct CheckArguments {
    bool valid = false;
    std::string problem;  // why not valid
    bool json = false;
    std::wstring hostFolder;  // empty: the folder of the tool
};

CheckArguments ParseCheckArguments(const std::vector<std::wstring>& arguments);
extern const char kCheckUsage[];

}  // namespace qv::tools
