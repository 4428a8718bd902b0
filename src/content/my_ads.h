// My_Ads: the ad-network override feed. Once per start it fetches a spreadsheet whose rewarded-format cell
// can move rewarded ads back to ad network A without a new release; it never selects ad network B and
// touches no other flag. It writes the flag when its answer arrives, as the remote configuration does, so
// whichever of the two arrives later decides.
#pragma once

#include <string>

#include "platform/core/routine.h"
#include "platform/core/types.h"

class Global;

class My_Ads : public qm::ComponentOf<My_Ads> {
public:
    static inline qm::Ref<::Global> Global;
    static inline std::string myadjson_text;  // the last body the spreadsheet service sent

    static void describe(qm::TypeBuilder<My_Ads>& type);

    void start() override;

    // The text of the cell that names the rewarded format's network (first sheet, first data range, second
    // row, column C), or empty when the body has no such cell.
    static std::string rewarded_cell(const std::string& body);

private:
    qm::Routine GetSheet();
};
