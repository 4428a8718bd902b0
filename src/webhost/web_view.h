// WebView: the component on a game's panel that creates the game's web view, loads the game from its
// unpacked package or its web address, and carries the page bridge (messages from the page, coin hand-over).
#pragma once

#include <string>

#include "platform/core/types.h"

namespace qm {
class EmbeddedWebView;
struct LoadFailure;
}
class Global;

class WebView : public qm::ComponentOf<WebView> {
public:
    qm::Ref<qm::EmbeddedWebView> webView;
    static inline qm::Ref<::Global> Global;
    // Whether the game's page has said (with "own_home_btn") since it opened that it draws a home button
    // of its own, which sends "Home_btn": the hub's own home control stays away then. Speaking the rest of
    // the bridge says nothing of it: a page may send game_init and game_end and leave the way home to us.
    static inline bool page_home_btn = false;

    static void describe(qm::TypeBuilder<WebView>& type);

    void start() override;
    void coin_pass_game();
    void Restart();

    void on_page_finished(int status, const std::string& url);
    void on_load_failed(const qm::LoadFailure& failure);
    bool on_should_close();
    void on_message(const std::string& message);
};

// Splits a page message ("Quillmoor_1?name=game_init&x=1") into its path and the value of `name`
// (percent-decoded); `has_name` is false when the message carries no `name` argument.
struct PageMessage {
    std::string path;
    std::string name;
    bool has_name = false;
};
PageMessage parse_page_message(const std::string& message);
