// Remote: builds the game catalogue and the promoted apps once at start, from the remote configuration when
// the device is online, else (after an alert and 3 s) from the offline texts that come with the scene; then
// hands over to Global.game_start.
#pragma once

#include <string>

#include "platform/core/types.h"
#include "platform/json/json.h"

namespace qm {
class Text;
}
class Global;

class Remote : public qm::ComponentOf<Remote> {
public:
    qm::Ref<qm::Text> Json_Text;
    qm::Ref<qm::Text> Moregames_Text;
    static inline std::string LocalJson_String;
    static inline std::string MoreGames_String;
    static inline qm::Ref<::Global> Global;

    struct userAttributes {};
    struct appAttributes {};

    static void describe(qm::TypeBuilder<Remote>& type);

    void start() override;
    void getRemote_value();
    void remote_failed();

private:
    void build_offline_games();
    void build_offline_promotions();
    // Builds the promotion rows from a parsed promoted-app object.
    static void build_promotions(const qm::JsonValue& apps);
};
