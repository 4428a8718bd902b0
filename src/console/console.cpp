/*
 * Gathers log lines while its panel is enabled and shows them in a scrolling list, filtered by
 * level. A log listener, which may run on other threads, stamps each line with a time and adds it
 * to log_. update() compares the log's sequence number with the last one seen and, on a change,
 * rebuilds entries_, resizes the scrolled content and places rows for the lines in view. The level
 * buttons flip a flag in shown_ and leave the list to the next update(). The functions at the end
 * install the panel closed and decide whether it may open.
 */
#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/clipboard/clipboard.h"
#include "platform/core/game_object.h"
#include "platform/core/services.h"
#include "platform/core/world.h"
#include "platform/scene/binding.h"
#include "platform/settings/settings.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_metrics.h"

#ifndef QM_CONSOLE_ALLOWED
#error "QM_CONSOLE_ALLOWED comes from the build (src/console/CMakeLists.txt)"
#endif

namespace qm {
namespace {

// The panel, in the overlay's layout units (a 1600 x 720 screen): the lower part of the screen, so that
// the screen beneath stays in sight above it.
constexpr float panel_width = 1520, panel_height = 470, panel_margin = 20;
constexpr float padding = 12, header_height = 40, header_gap = 8;
// The strip of lines comes to 1520 - 24 = 1496 wide and 470 - 24 - 40 - 8 = 398 high.
constexpr float lines_width = panel_width - 2 * padding;
constexpr float lines_height = panel_height - 2 * padding - header_height - header_gap;
constexpr float font_size = 16;
constexpr float time_width = 84, level_width = 76, column_gap = 12, row_gap = 3;
// The last 8 is an inset of 4 at either side, which layout_rows() adds as it places the columns: 4
// + 84 + 12 + 76 + 12 + 1304 + 4 = 1496. Messages are measured at this width, so changing it
// changes row heights too.
constexpr float message_width = lines_width - time_width - level_width - 2 * column_gap - 8;
constexpr double copied_note_seconds = 1.5;

const Color panel_color{0.03f, 0.04f, 0.07f, 0.93f};
const Color time_color{0.55f, 0.6f, 0.68f, 1};
// The arrays of three here, like shown_, are indexed by a LogLevel cast to int, so their order
// must stay that of the enum's values.
const Color level_colors[3] = {{0.72f, 0.78f, 0.86f, 1}, {1, 0.76f, 0.25f, 1}, {1, 0.38f, 0.38f, 1}};
const Color message_colors[3] = {{0.9f, 0.92f, 0.95f, 1}, {1, 0.87f, 0.6f, 1}, {1, 0.7f, 0.7f, 1}};
const char* const level_labels[3] = {"Log", "Warning", "Error"};
// The buttons reach their methods through these texts, which must match the names registered in
// describe().
const char* const toggle_ops[3] = {"Toggle_log", "Toggle_warning", "Toggle_error"};

std::string time_text(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", t);
    return buf;
}

Text& add_text(GameObject& o, std::string text, TextAlign align, Color color, bool bold = false) {
    auto& t = o.add_component<Text>();
    t.text = std::move(text);
    t.font = "Monospace";
    t.font_size = font_size;
    t.align = align;
    t.color = color;
    t.bold = bold;
    return t;
}

GameObject& add_box(GameObject& parent, const std::string& name, Vec2 size, Vec2 position, Vec2 pivot = {0.5f, 0.5f}) {
    GameObject& o = parent.add_child(name);
    o.rect = RectShape{size, pivot};
    o.local_position = {position.x, position.y, 0};
    return o;
}

// Letter case is ignored, so "ON" gives true. Text that is none of these words gives nullopt,
// which lets the caller tell "not said" from "no".
std::optional<bool> parse_flag(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "0" || text == "no" || text == "off") return false;
    return std::nullopt;
}

}  // namespace

// Only the thread that started collecting reads the world's time directly. Other threads get the
// value update() last stored, so their lines can carry a time up to one update old.
double Console::Clock::now() const {
    if (time && std::this_thread::get_id() == owner) return time->unscaled_time;
    return last.load(std::memory_order_relaxed);
}

void Console::describe(TypeBuilder<Console>& t) {
    t.op("Toggle_log", &Console::Toggle_log)
        .op("Toggle_warning", &Console::Toggle_warning)
        .op("Toggle_error", &Console::Toggle_error)
        .op("Copy_all", &Console::Copy_all);
}

// Only the level filter is copied. The other members get their own initial values, so the copy
// does not hold the source's listener and cannot remove it when it is destroyed.
Console::Console(const Console& other) : ComponentOf<Console>(other) {
    std::copy(std::begin(other.shown_), std::end(other.shown_), std::begin(shown_));
}

Console::~Console() { stop_collecting(); }

void Console::start_collecting() {
    if (listener_) return;
    // The clock is filled in before the listener is added, because a line can arrive as soon as it
    // is.
    clock_->time = &world().time();
    clock_->owner = std::this_thread::get_id();
    clock_->last = world().time().unscaled_time;
    // The listener holds plain pointers to the log and the clock, not the component, so it has to
    // be removed before those two go; the destructor sees to that.
    listener_ = add_log_listener([log = log_.get(), clock = clock_.get()](LogLevel level, std::string_view line) {
        log->add(clock->now(), level, line);
    });
}

void Console::stop_collecting() {
    // Clearing listener_ makes a second call do nothing, so on_disable(), on_destroy() and the
    // destructor can follow one another.
    if (!listener_) return;
    remove_log_listener(listener_);
    listener_ = 0;
}

void Console::awake() { build_panel(); }
void Console::on_enable() {
    start_collecting();
    // Makes update() place the rows even when neither the log nor the scroll position has changed
    // since the panel was last open.
    laid_out_ = false;
    update();  // shown at once with what it holds, not a frame later
}
void Console::on_disable() { stop_collecting(); }
void Console::on_destroy() { stop_collecting(); }

void Console::build_panel() {
    GameObject& panel = game_object();
    panel.rect = RectShape{{panel_width, panel_height}, {0.5f, 0.5f}};
    float screen_h = 720;
    if (GameObject* parent = panel.parent(); parent && parent->rect) screen_h = parent->rect->size.y;
    // Positions are from the parent's centre with y up. For a height of 720 this is -360 + 20 +
    // 235 = -105, which leaves the panel's foot 20 units above the screen's.
    panel.local_position = {0, -screen_h / 2 + panel_margin + panel_height / 2, 0};
    auto& backdrop = panel.add_component<Image>();
    backdrop.color = panel_color;
    backdrop.corner_radius = 10;
    backdrop.border_color = {1, 1, 1, 0.12f};
    backdrop.border_width = 1;

    // One character in the rows' own font and size gives the height of a line, which is also the
    // least height a message can have.
    Text probe;
    probe.font = "Monospace";
    probe.font_size = font_size;
    probe.text = "0";
    line_height_ = static_cast<float>(text_height(probe, 0));

    GameObject& header = add_box(panel, "Header", {lines_width, header_height},
                                 {0, panel_height / 2 - padding - header_height / 2});
    GameObject& title = add_box(header, "Title", {150, header_height}, {-lines_width / 2 + 75, 0});
    add_text(title, "Console", TextAlign::left, {1, 1, 1, 1}, true);
    // x is the left edge of the next button, while make_button() takes a centre. The three start
    // at -578, -428 and -248, and x ends at -98.
    float x = -lines_width / 2 + 170;
    for (int i = 0; i < 3; ++i) {
        float w = i == 1 ? 170 : 140;
        GameObject& b = make_button(header, level_labels[i], level_labels[i], x + w / 2, w, toggle_ops[i]);
        buttons_[i] = Ref<GameObject>(&b);
        button_labels_[i] = Ref<Text>(b.child("Label")->get_component<Text>());
        x += w + 10;
    }
    GameObject& copy = make_button(header, "Copy", "Copy all", x + 10 + 80, 160, "Copy_all");
    copy_label_ = Ref<Text>(copy.child("Label")->get_component<Text>());
    GameObject& dropped = add_box(header, "Dropped", {300, header_height}, {lines_width / 2 - 150, 0});
    dropped_ = Ref<Text>(&add_text(dropped, "", TextAlign::right, time_color));

    GameObject& lines = add_box(panel, "Lines", {lines_width, lines_height},
                                {0, -panel_height / 2 + padding + lines_height / 2});
    // Invisible, but what a pointer hits there, so that the wheel and drags find the strip.
    lines.add_component<Image>().color = {0, 0, 0, 0};
    // The pivot is at the foot, so the content grows upwards from its newest line. Oldest lines
    // that drop out at the top therefore move nothing below them.
    GameObject& content = add_box(lines, "Content", {lines_width, 0}, {0, -lines_height / 2}, {0.5f, 0});
    content_ = Ref<GameObject>(&content);
    auto& scroll = panel.add_component<ScrollView>();
    scroll.horizontal = false;
    scroll.viewport = Ref<GameObject>(&lines);
    scroll.content = content_;
    refresh_header();
}

// x is the button's centre in the header. The child must keep the name "Label", since
// build_panel() looks it up by that name without a check.
GameObject& Console::make_button(GameObject& parent, const std::string& name, const std::string& label_text, float x,
                                 float width, const char* op) {
    GameObject& b = add_box(parent, name, {width, header_height - 8}, {x, 0});
    auto& image = b.add_component<Image>();
    image.corner_radius = 6;
    image.border_width = 1;
    image.color = {1, 1, 1, 0.1f};
    image.border_color = {1, 1, 1, 0.3f};
    auto& button = b.add_component<Button>();
    button.on_click.push_back(Binding{Ref<Component>(this), op, {}, false});
    GameObject& label = add_box(b, "Label", {width - 12, header_height - 8}, {0, 0});
    add_text(label, label_text, TextAlign::center, {1, 1, 1, 1});
    return b;
}

// Rows are made on demand and then reused, so there are only as many as were ever in view at once.
// Texts, positions and heights are left to layout_rows().
Console::Row& Console::row(std::size_t index) {
    while (rows_.size() <= index) {
        GameObject& o = add_box(*content_, "Row", {lines_width, line_height_}, {0, 0}, {0.5f, 0});
        Row r;
        r.object = Ref<GameObject>(&o);
        GameObject& t = add_box(o, "Time", {time_width, line_height_}, {0, 0});
        r.time = Ref<Text>(&add_text(t, "", TextAlign::right, time_color));
        GameObject& l = add_box(o, "Level", {level_width, line_height_}, {0, 0});
        r.level = Ref<Text>(&add_text(l, "", TextAlign::left, level_colors[0]));
        GameObject& m = add_box(o, "Message", {message_width, line_height_}, {0, 0});
        r.message = Ref<Text>(&add_text(m, "", TextAlign::left, message_colors[0]));
        rows_.push_back(r);
    }
    return rows_[index];
}

void Console::refresh_entries() {
    std::vector<ConsoleLine> held = log_->lines();
    std::vector<Entry> next;
    next.reserve(held.size());
    Text measure;
    measure.font = "Monospace";
    measure.font_size = font_size;
    for (auto& line : held) {
        if (!shows(line.level)) continue;
        // A line's sequence number never changes its text, so each shown line is measured once and
        // its height is kept for later rebuilds.
        auto [it, fresh] = heights_.try_emplace(line.seq, 0.f);
        if (fresh) {
            measure.text = line.text;
            it->second = std::max(line_height_, static_cast<float>(text_height(measure, message_width)));
        }
        next.push_back({std::move(line), it->second + row_gap});
    }
    // Heights of lines that left the ring are forgotten.
    if (heights_.size() > 2 * held.size() + 64) {
        std::unordered_map<std::uint64_t, float> kept;
        for (const auto& e : next) kept.emplace(e.line.seq, e.height - row_gap);
        heights_ = std::move(kept);
    }
    entries_ = std::move(next);
}

void Console::layout_rows() {
    ScrollView* scroll = scroll_view();
    GameObject* content = content_.get();
    if (!scroll || !content) return;
    // The viewport's band in the content's own coordinates (0 is the content's bottom end, the newest
    // line's foot): only the rows in it are made.
    const float low = -lines_height / 2 - content->local_position->y;
    const float high = low + lines_height;
    std::size_t used = 0;
    float foot = 0;
    for (auto it = entries_.rbegin(); it != entries_.rend() && foot < high; ++it) {
        const float h = it->height;
        // A row partly in the band counts as in view. Rows wholly below it only add their height
        // to foot, and the loop ends at the first row that starts above it.
        if (foot + h > low) {
            Row& r = row(used++);
            const int level = static_cast<int>(it->line.level);
            r.object->local_position = {0, foot, 0};
            r.object->rect.edit()->size.y = h;
            // Time and level sit beside the message's first line. If a line is 20 high, a message
            // of three gives h = 63: top_line is 53, and the message box spans 3 to 63 with its
            // centre at 33.
            const float top_line = h - line_height_ / 2;  // the gap between rows is at each row's foot
            r.time->text = time_text(it->line.t);
            r.time->game_object().local_position = {-lines_width / 2 + 4 + time_width / 2, top_line, 0};
            r.level->text = level_name(it->line.level);
            r.level->color = level_colors[level];
            r.level->game_object().local_position = {
                -lines_width / 2 + 4 + time_width + column_gap + level_width / 2, top_line, 0};
            r.message->text = it->line.text;
            r.message->color = message_colors[level];
            GameObject& m = r.message->game_object();
            m.rect.edit()->size.y = h - row_gap;
            m.local_position = {lines_width / 2 - 4 - message_width / 2, (h - row_gap) / 2 + row_gap, 0};
            r.object->set_active(true);
        }
        foot += h;
    }
    // Rows left over from a fuller view are hidden, or they would still show old lines.
    for (std::size_t i = used; i < rows_.size(); ++i) rows_[i].object->set_active(false);
    laid_out_y_ = content->local_position->y;
    laid_out_ = true;
}

void Console::refresh_header() {
    // Counted from the log rather than entries_, so a level that is switched off still shows how
    // many lines it holds.
    std::size_t counts[3] = {0, 0, 0};
    for (const auto& line : log_->lines()) ++counts[static_cast<int>(line.level)];
    for (int i = 0; i < 3; ++i) {
        if (!buttons_[i]) continue;
        auto* image = buttons_[i]->get_component<Image>();
        Color c = level_colors[i];
        image->color = shown_[i] ? Color{c.r, c.g, c.b, 0.28f} : Color{1, 1, 1, 0.06f};
        image->border_color = shown_[i] ? c : Color{1, 1, 1, 0.2f};
        button_labels_[i]->text = concat(level_labels[i], " ", counts[i]);
        button_labels_[i]->color = shown_[i] ? Color{1, 1, 1, 1} : Color{1, 1, 1, 0.45f};
    }
    if (dropped_) dropped_->text = concat(log_->dropped(), " dropped");
}

void Console::update() {
    const double now = world().time().unscaled_time;
    // Lines come from every thread and the note goes after a while: the open console keeps frames coming.
    world().request_frame();
    clock_->last.store(now, std::memory_order_relaxed);
    if (copy_label_) copy_label_->text = now < copied_until_ ? "Copied" : "Copy all";
    ScrollView* scroll = scroll_view();
    GameObject* content = content_.get();
    if (!scroll || !content) return;
    const std::uint64_t seq = log_->last_seq();
    const std::uint64_t dropped = log_->dropped();
    const bool changed = seq != seen_seq_ || dropped != seen_dropped_ || filter_changed_;
    if (changed) {
        // Read before the content's height changes, since the same offset is another fraction of a
        // new height. A changed filter always goes back to the newest line.
        const bool at_bottom = filter_changed_ || scroll->vertical_normalized_position() <= 0.001f;
        refresh_entries();
        // New lines join at the foot and push the older ones up by their total height, so the drag
        // below moves the content down as far: two new rows of 23 give 46. This has to be summed
        // before seen_seq_ moves on.
        float below = 0;
        for (const auto& e : entries_) below += e.line.seq > seen_seq_ ? e.height : 0;
        seen_seq_ = seq;
        seen_dropped_ = dropped;
        filter_changed_ = false;
        float total = 0;
        for (const auto& e : entries_) total += e.height;
        content->rect.edit()->size.y = total;
        // At the bottom it follows the newest line; scrolled up, what is in view stays in view.
        if (at_bottom)
            scroll->set_vertical_normalized_position(0);
        else
            scroll->drag_by(0, -below);
        refresh_header();
    }
    // Scrolling alone changes only the content's y, and then the rows are placed again without
    // rebuilding the entries.
    if (changed || !laid_out_ || content->local_position->y != laid_out_y_) layout_rows();
}

void Console::toggle(LogLevel level) {
    bool& on = shown_[static_cast<int>(level)];
    on = !on;
    filter_changed_ = true;
    refresh_header();
}

void Console::Toggle_log() { toggle(LogLevel::log); }
void Console::Toggle_warning() { toggle(LogLevel::warning); }
void Console::Toggle_error() { toggle(LogLevel::error); }

// Takes every line the log holds, whatever the filter shows, oldest drops noted first.
std::string Console::all_text() const {
    std::string out;
    if (auto dropped = log_->dropped()) out += concat("(", dropped, " earlier lines dropped)\n");
    for (const auto& line : log_->lines()) out += concat(time_text(line.t), " ", level_name(line.level), ": ", line.text, "\n");
    return out;
}

void Console::Copy_all() {
    Clipboard* clipboard = services().clipboard;
    if (!clipboard) return;
    clipboard->set_text(all_text());
    // Copied at 10.0, the button reads "Copied" until 11.5. Without a clipboard the note does not
    // appear.
    copied_until_ = world().time().unscaled_time + copied_note_seconds;
}

ScrollView* Console::scroll_view() const { return game_object().get_component<ScrollView>(); }

Console* Console::of(World& world) {
    GameObject* root = world.scene_root();
    GameObject* o = root ? root->find("Overlay/Console") : nullptr;
    return o ? o->get_component<Console>() : nullptr;
}

// Calling it again returns the console already there. The names "Overlay" and "Console" must match
// the path in Console::of().
Console* install_console(World& world) {
    GameObject* root = world.scene_root();
    if (!root) return nullptr;
    if (Console* existing = Console::of(world)) return existing;
    GameObject* overlay = root->child("Overlay");
    if (!overlay) {
        overlay = &root->add_child("Overlay");
        GameObject* canvas = root->child("Canvas");
        overlay->rect = canvas && canvas->rect ? *canvas->rect : RectShape{{1600, 720}};
    }
    GameObject& o = overlay->add_child("Console");
    // Made inactive before the component is added, so the console starts closed and collects
    // nothing until it is opened.
    o.set_active(false);
    return &o.add_component<Console>();
}

// An inactive parent counts as off too, even if the console's own object is active.
bool console_enabled(World& world) {
    Console* c = Console::of(world);
    return c && c->game_object().active_in_hierarchy();
}

// A recognised setting wins over the build's value in both directions; otherwise the build
// decides.
bool console_allowed(const Settings& settings) {
    if (auto said = parse_flag(settings.get("console_allowed"))) return *said;
    return QM_CONSOLE_ALLOWED != 0;
}

// Returns whether the key was acted on, not whether the console is now open. Where the console is
// not allowed, the key does not close it either.
bool toggle_console_key(World& world) {
    Settings* settings = world.services().settings;
    if (!Console::of(world) || !settings || !console_allowed(*settings)) return false;
    set_console_enabled(world, !console_enabled(world));
    return true;
}

// Returns the state after the call, so a refused request to open gives the state as it was.
// Closing needs no permission.
bool set_console_enabled(World& world, bool on) {
    Console* c = Console::of(world);
    if (!c) return false;
    if (on && !(world.services().settings && console_allowed(*world.services().settings))) {
        debug_warning("Console: not enabled: the console_allowed setting or this build does not allow it");
        return console_enabled(world);
    }
    c->game_object().set_active(on);
    return console_enabled(world);
}

}  // namespace qm
