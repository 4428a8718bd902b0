// Level_Script: the level select screen. A scrolling strip of 25 level buttons with completed and
// last-played marks, the three most recent games, and the strip scrolled to the last played level each time
// the panel is shown.
#pragma once

#include <string>

#include "platform/core/game_object.h"
#include "platform/core/types.h"

namespace qm {
class ScrollView;
}
class Global;

class Level_Script : public qm::ComponentOf<Level_Script> {
public:
    qm::Ref<qm::GameObject> game_btn_container;
    qm::Ref<qm::GameObject> recent_mc;
    int last_click_num = 1;
    qm::Ref<qm::GameObject> targetElement;
    qm::Ref<qm::GameObject> contentRectTransform;
    qm::Ref<qm::GameObject> scrollRectTransform;
    qm::Ref<qm::ScrollView> scrollRect;
    static inline qm::Ref<::Global> Global;  // the app controller, found through the root on each showing

    static void describe(qm::TypeBuilder<Level_Script>& type);
    void start() override;      // number labels
    void on_enable() override;  // marks, recent strip, scroll position

private:
    void refresh_marks();
    void scroll_to_last();

    std::string level_caption_;  // what a tile says under its number when the catalogue names no game
    bool caption_read_ = false;
};
