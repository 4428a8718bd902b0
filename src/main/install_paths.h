// Where an installed hub finds its assets: share/quillmoor beside the bin/ folder that holds the running
// executable (for the web sim, its script). A hub run from its build folder has no such folder and uses the source tree's.
#pragma once

#include <string>

namespace qm {

// `executable` is the running program's path; `built_in` the source tree's assets folder.
std::string locate_assets_dir(const std::string& executable, const std::string& built_in);
// The running program's path (/proc/self/exe; under node, the script node runs), or "" when it cannot be
// read.
std::string running_executable();

}  // namespace qm
