// The debug console overlay: while enabled it collects the debug log's lines (redacted, in a bounded ring)
// and shows them in a translucent panel over everything else: time since start, level, the wrapped text,
// newest at the bottom, scrollable; a filter by level, "copy all" and the count of lines dropped from the
// ring. It lives on "Overlay/Console" under the scene root; disabled, that object is inactive, so the
// console does no work in a frame and collects nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "console/console_log.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

namespace qm {

class Settings;
class ScrollView;
class Text;
struct Time;

class Console : public ComponentOf<Console> {
public:
    static void describe(TypeBuilder<Console>& type);

    Console() = default;
    Console(const Console& other);  // a copy starts with an empty log of its own
    ~Console() override;

    void awake() override;       // builds the panel, the first time it is shown
    void on_enable() override;   // starts collecting
    void on_disable() override;  // stops collecting; the lines held stay for the next time
    void on_destroy() override;
    void update() override;      // new lines and scrolling into the rows on screen

    // The controls of the panel.
    void Toggle_log();
    void Toggle_warning();
    void Toggle_error();
    void Copy_all();

    bool shows(LogLevel level) const { return shown_[static_cast<int>(level)]; }
    const ConsoleLog& log() const { return *log_; }
    // Every held line, one a text line ("12.35 warning: text"), as "copy all" puts them on the clipboard.
    std::string all_text() const;
    ScrollView* scroll_view() const;

    // The scene's console, enabled or not; null without one.
    static Console* of(World& world);

private:
    struct Row {
        Ref<GameObject> object;
        Ref<Text> time, level, message;
    };
    struct Entry {
        ConsoleLine line;
        float height = 0;
    };
    // What "time since start" reads: the world's clock on the thread that runs it, the last frame's time on
    // any other thread (a line from a worker).
    struct Clock {
        const Time* time = nullptr;
        std::thread::id owner;
        std::atomic<double> last{0};
        double now() const;
    };

    void start_collecting();
    void stop_collecting();
    void build_panel();
    GameObject& make_button(GameObject& parent, const std::string& name, const std::string& label, float x,
                            float width, const char* op);
    void refresh_entries();
    void layout_rows();
    void refresh_header();
    void toggle(LogLevel level);
    Row& row(std::size_t index);

    std::unique_ptr<ConsoleLog> log_ = std::make_unique<ConsoleLog>();
    std::unique_ptr<Clock> clock_ = std::make_unique<Clock>();
    LogListenerId listener_ = 0;
    bool shown_[3] = {true, true, true};

    Ref<GameObject> content_;
    Ref<GameObject> buttons_[3];
    Ref<Text> button_labels_[3];
    Ref<Text> copy_label_;
    Ref<Text> dropped_;
    std::vector<Row> rows_;

    std::vector<Entry> entries_;  // the held lines the filter shows, oldest first
    std::unordered_map<std::uint64_t, float> heights_;
    std::uint64_t seen_seq_ = 0;
    std::uint64_t seen_dropped_ = ~0ull;
    bool filter_changed_ = true;
    float laid_out_y_ = 0;
    bool laid_out_ = false;
    double copied_until_ = -1;
    float line_height_ = 0;
};

// Whether the console may be enabled: the "console_allowed" setting when it says yes or no ("true",
// "false", "1", "0", "yes", "no", "on", "off"), else the build's default (on in development builds).
bool console_allowed(const Settings& settings);
// Puts "Overlay/Console" under the scene root, making "Overlay" when the scene has none; disabled.
Console* install_console(World& world);
// Enables or disables the scene's console. Enabling where it is not allowed leaves it off with a warning;
// returns whether the console is enabled afterwards.
bool set_console_enabled(World& world, bool on);
bool console_enabled(World& world);
// The console's key: toggles the console where it is allowed and returns true; false (the key is not the
// console's, it goes on to whatever has focus) where it is not.
bool toggle_console_key(World& world);

}  // namespace qm
