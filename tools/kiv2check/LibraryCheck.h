#pragma once
// Where the plug-in's library search finds one closed library, and the files of that name that
// only the platform's default search would find.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::tools {

// The facts: "name", "loaded", "steps" [{place, key, value, product, path, outcome, error}],
// "winner" (null: none), "error" (the code the search left when none wins), "examination" of the
// winner's file {path, readError, refused, dll, namedExports, exportProblem, importsChecked,
// imports, missing [names]}, "decoys" [{where, path}].
// The search is the plug-in's own. Unless `load`, each file it would load is examined instead and
// nothing is loaded: the loader's part is foreseen from the file (missing, unreadable, or no PE32
// image for i386: the search moves on). With `load` each is loaded as the plug-in loads it (its
// DllMain runs), never called, and released again. `imports`: the functions the plug-in imports
// from the library, looked for in the winner's export table; none when they are not known.
nlohmann::json CheckLibrary(const std::string& name, const std::wstring& preparationName,
                            const std::wstring& hostFolder, bool load,
                            const std::optional<std::vector<std::string>>& imports);

}  // namespace qv::tools
