// Global's promoted apps and outside links: the six slot icons, a tap on a promoted app, the store page.
#include "app/global.h"
#include "platform/core/log.h"
#include "platform/core/services.h"
#include "platform/device/device.h"
#include "platform/image/image_loader.h"
#include "platform/settings/settings.h"
#include "platform/ui/image.h"

using namespace qm;

// Slot i asks row_of for number i + 1, so slots 0 to 5 pair with numbers 1 to 6. moregames_link
// hands its number to row_of unchanged, so 1 there opens the app shown in slot 0; change both
// together.
void Global::more_game_refresh() {
    ImageLoader* loader = services().images;
    for (std::size_t i = 0; i < 6 && i < android_promotion_arr.size(); ++i) {
        GameObject* slot = android_promotion_arr[i].get();
        GameObject* icon = slot ? slot->find("Icon") : nullptr;
        Image* image = icon ? icon->get_component<Image>() : nullptr;
        if (!image) continue;
        const CatalogueRow* row = row_of(more_games_arr, static_cast<int>(i) + 1);
        std::string address = row && row->size() >= 3 ? (*row)[2] : std::string();
        // A row with fewer than three cells gives an empty address, which passes this test and
        // still goes to the loader. A cell that contains "Icon_Link" leaves the slot's picture
        // alone.
        if (address.find("Icon_Link") != std::string::npos) continue;
        if (!loader) continue;
        ImageRequest request;
        request.address = address;
        // The picture on show doubles as both placeholders, so neither a wait nor a failed load
        // blanks the slot.
        request.loading_placeholder = image->picture;
        request.error_placeholder = image->picture;
        request.cache = false;
        request.target = qm::Ref<Image>(image);
        loader->load(std::move(request));
    }
}

void Global::moregames_link(int num) {
    const CatalogueRow* row = row_of(more_games_arr, num);
    if (!row) {
        debug_log(concat("moregames_link: no promoted app ", num));
        return;
    }
    std::string address = element_of(*row, 3);
    debug_log(address);
    services().device->open_url(address);
}

void Global::link_open(std::string link) { services().device->open_url(link); }

void Global::update_link() {
    services().device->open_url(services().settings ? services().settings->get("store_details_url") : "");
}
