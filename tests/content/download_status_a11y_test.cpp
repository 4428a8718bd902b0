// The download bar's line reaches assistive technology as a live status, and follows the line as it changes.
#include <gtest/gtest.h>

#include "content/downloader_hub.h"
#include "platform/ui/text.h"
#include "platform/ui/transform.h"

namespace qm::test {
namespace {

const AccessibleNode* status_at(Runtime& runtime, const std::string& path) {
    runtime.sync_accessibility(camera_transform(1600, 720), 1600, 720);
    for (const AccessibleNode& n : runtime.accessibility->nodes())
        if (n.path == path && n.role == "status") return &n;
    return nullptr;
}

TEST_F(DownloaderTest, TheDownloadBarsLineIsALiveStatus) {
    const std::string data = new_data_folder();
    server.stall("/slow.zip", std::string(8000, 'x'), 4000);
    auto hub = start_hub(data, {ServedGame{"1", server.url("/slow.zip"), "", ""}}, 1);
    GameDownloader& d = hub->downloader();
    const std::string half = "Game1 Resource Downloading...50%";
    for (int frame = 0; frame < 300 && d.download_status->text != half; ++frame) hub->frames(1);
    ASSERT_EQ(d.download_status->text, half);
    const AccessibleNode* status = status_at(hub->runtime(), "Canvas/Game_Downloader/Status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->name, half);
    hub.reset();  // gives the held request up
}

}  // namespace
}  // namespace qm::test
