// The answers the runners' own permission dialogs got, kept in the data folder's permissions.json (an object
// of permission name to granted), so that a permission answered once is not asked again.
#pragma once

#include <map>
#include <string>

#include "platform/fs/files.h"

namespace qm {

class KeptAnswers {
public:
    // Reads the file; one that cannot be read is one warning, and every permission asks again.
    KeptAnswers(Files& files, const std::string& data_folder);

    bool granted(const std::string& name) const;
    // The user said no, as against never answered (or only closed the dialog).
    bool refused(const std::string& name) const;
    // Kept at once, crash-safely; a write that fails is one error line and the answer holds for this run.
    void keep(const std::string& name, bool granted);

private:
    Files& files_;
    std::string file_;
    std::map<std::string, bool> answers_;
};

}  // namespace qm
