#pragma once
// Where the plug-in's library search finds one closed library, and the files of that name that
// only the platform's default search would find.
#include <string>

#include <nlohmann/json.hpp>

namespace qv::tools {

// The facts: "name", "steps" [{place, key, value, product, path, outcome, error}], "winner"
// (null: none), "error" (the code the search left when none wins), "decoys" [{where, path}].
// The library found is loaded as the plug-in loads it, never called, and released again.
nlohmann::json CheckLibrary(const std::string& name, const std::wstring& preparationName,
                            const std::wstring& hostFolder);

}  // namespace qv::tools
