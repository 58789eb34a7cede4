#pragma once
// The command line of kiv2check.exe.
#include <string>
#include <vector>

namespace qv::tools {

struct CheckArguments {
    bool valid = false;
    std::string problem;  // why not valid
    bool json = false;
    bool load = false;        // load each library as the plug-in would, instead of examining its file
    bool writeTest = false;   // create the log folder when missing and write a test file there
    std::wstring hostFolder;  // empty: the folder of the tool
    std::wstring plugin;      // the plug-in's file; empty: kiv2_dns32.dll beside the host, else the tool
};

CheckArguments ParseCheckArguments(const std::vector<std::wstring>& arguments);
extern const char kCheckUsage[];

}  // namespace qv::tools
