// The desktop push service against the real channel: the hub's window with its push service streaming from
// quillmoor-content, a message sent with `quillmoor-content push`, and the notification it becomes, seen as
// the Notify call on a session bus of the test's own (dbus-daemon, with a stand-in notification daemon).
// The stream comes back when the server does, and nothing is shown while notifications are not allowed.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browser_hub.h"
#include "content_server.h"
#include "platform/core/log.h"
#include "platform/desktop/desktop_permissions.h"
#include "platform/desktop/desktop_push.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

const std::string notification = "android.permission.POST_NOTIFICATIONS";

// Returns what the command wrote to standard output. The exit status is dropped, so a command that
// fails shows up only as missing or different text. The string goes through the shell, so callers
// quote their own arguments.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        // A read of zero bytes ends the loop. Appending by count keeps a short last block exact,
        // since buf has no terminator.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A private session bus for this process, so notifications go to the stand-in below and nowhere else.
struct SessionBus {
    SessionBus() {
        std::string out = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::size_t nl = out.find('\n');
        // Two lines are expected, the address and then the process id. Without a newline the start
        // failed: address stays empty, which the test checks, and pid stays 0.
        if (nl == std::string::npos) return;
        address = out.substr(0, nl);
        pid = std::atoi(out.c_str() + nl + 1);
        // The last argument replaces an address already in the environment, so the desktop's own
        // bus is not used.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus() {
        // With pid 0, kill would signal the test's whole process group, so a bus that never
        // started must be skipped.
        if (pid > 0) kill(pid, SIGTERM);
    }
    std::string address;
    pid_t pid = 0;
};

// Answers org.freedesktop.Notifications on the bus and keeps each Notify call's summary and body.
struct NotificationDaemon {
    // GDBus checks incoming calls against this description, so the argument types and their order
    // must match what a notification client sends. The child indices read in call count along the
    // Notify arguments.
    static constexpr const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
      <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
        <arg type="u" direction="out"/></method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
    </interface></node>)";

    // Opens a connection of its own. The message bus flag makes it register with the bus, which it
    // needs before it can own a name. On failure connection stays null and nothing is registered.
    explicit NotificationDaemon(const std::string& address) {
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
        // `this` is handed over as user data and comes back as the last argument of call, so the
        // object must stay at one address while registered.
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        // The registration keeps its own reference to the interface, so the parsed tree can be let
        // go here.
        g_dbus_node_info_unref(info);
        // The name is claimed after the object is registered, so whoever finds the name finds an
        // object that answers. The callback that sets owned runs later, from the main loop.
        owner = g_bus_own_name_on_connection(
            connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
            +[](GDBusConnection*, const char*, gpointer self) { static_cast<NotificationDaemon*>(self)->owned = true; },
            nullptr, this, nullptr);
    }
    ~NotificationDaemon() {
        // Both guards cover a constructor that returned early, when owner is still 0 and
        // connection null.
        if (owner) g_bus_unown_name(owner);
        if (connection) g_object_unref(connection);
    }

    // Every branch must answer the invocation once, or the caller waits until its call times out.
    static void call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationDaemon*>(data);
        std::string m = method;
        if (m == "Notify") {
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            // The &s format borrows the text from params instead of copying it, so the strings are
            // copied into shown before this call returns.
            g_variant_get_child(params, 0, "&s", &app);
            g_variant_get_child(params, 1, "u", &replaces);
            g_variant_get_child(params, 2, "&s", &icon);
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            self->shown.push_back(std::string(summary) + " | " + body);
            // The reply is the notification's id. Pushing first makes the first id 1, as 0 is not
            // a valid id.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(self->shown.size())));
        } else if (m == "GetCapabilities") {
            const char* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "qm", "1", "1.2"));
        } else {
            // CloseNotification ends up here and returns no values. Methods absent from the
            // description are turned away by GDBus before they reach this function.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GDBusConnection* connection = nullptr;
    guint owner = 0;
    bool owned = false;
    // One entry per Notify call in order of arrival, as "summary | body". The test never clears
    // it, so its size is a running total.
    std::vector<std::string> shown;
};

// Sends a message with `quillmoor-content push` and the server's secret; returns what it printed.
std::string send(const ContentServer& server, const std::string& secret_file, const std::string& app_id,
                 const std::string& text) {
    // Single quotes keep paths and text with spaces in one piece, so the text itself must not
    // contain one. The result includes the command's closing newline, which the expected strings
    // carry too.
    return run(std::string("'") + QM_CONTENT_SERVER + "' push --server " + server.base() + " --secret-file '" +
               secret_file + "' --app-id '" + app_id + "' '" + text + "'");
}

// Retries after 0.2 s, doubling up to 0.8 s, so a test sees the delays grow in a second or two.
DesktopPushOptions quick_retries(const std::string& base) {
    DesktopPushOptions options;
    options.server_base = base;
    options.first_retry_seconds = 0.2;
    // From 0.2 the delays run 0.2, 0.4, 0.8, and then 0.8 again, because 1.6 is over the cap.
    options.max_retry_seconds = 0.8;
    return options;
}

// A permission the test can flip while a service is running. It starts switched off, grants the
// notification name alone, and its ask opens no dialog and reports nothing back.
struct Switch : Permissions {
    bool allowed = false;
    bool is_granted(const std::string& name) const override { return allowed && name == notification; }
    void ask(const std::string&) override {}
};

// The stages build on one another through daemon.shown, which reaches 1, 2, 3 and then 4 entries,
// so a stage cannot be moved or dropped without changing the counts after it.
TEST(PushNotification, AMessageSentThroughTheContentServerBecomesADesktopNotification) {
    SessionBus bus;  // before GTK or GIO first reach for a session bus
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon could not start a session bus";
    if (!browser_available()) GTEST_SKIP() << "no display to open the window on";
    NotificationDaemon daemon(bus.address);
    ASSERT_NE(daemon.connection, nullptr);
    // Non-unique means the application neither claims its name on the bus nor hands over to
    // another instance, while registering still gives it the bus connection that its notifications
    // travel on.
    GApplication* app = g_application_new("org.quillmoor.PushTest", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(app, nullptr, nullptr));
    ASSERT_NE(g_application_get_dbus_connection(app), nullptr);

    TempDir temp;
    std::filesystem::create_directories(temp / "root");
    const std::string data = temp / "data";
    std::filesystem::create_directories(data);
    // Written before the hub starts, so the permission object finds the grant when it is built and
    // no dialog takes the focus.
    std::ofstream(data + "/permissions.json") << R"({")" << notification << R"(": true})";
    const std::string secret = write_push_secret(temp.path());
    auto server = std::make_unique<ContentServer>(temp / "root", temp / "port",
                                                  std::vector<std::string>{"--secret-file", secret});
    ASSERT_TRUE(server->up());
    // Kept for the restart: the push service goes on calling this address, so the second server
    // must listen on the same port.
    const int port = server->port();
    const std::string app_id = Settings::from_file(default_assets_dir() + "/settings.json")->get("push_app_id");

    // Declared outside the block so that both outlive the hub, whose services hold plain pointers
    // to them.
    std::unique_ptr<DesktopPermissions> permissions;
    std::unique_ptr<DesktopPush> push;
    {
        BrowserHub hub({data, Reachability::not_reachable, {{"content_base_url", server->base()}}},
                       [&](Services& s, DesktopWindow& w, Runtime&) {
                           permissions = std::make_unique<DesktopPermissions>(w.window(), data);
                           push = std::make_unique<DesktopPush>(*permissions, quick_retries(server->base()), app);
                           s.permissions = permissions.get();
                           s.push = push.get();
                       });
        // Until the name is owned, a Notify call would find nobody on the bus to record it.
        ASSERT_TRUE(hub.pump_until([&] { return daemon.owned; }));
        ASSERT_TRUE(hub.pump_until([&] { return push->streaming(); })) << "push start-up opens the stream";
        EXPECT_EQ(permissions->dialog(), nullptr) << "notifications were allowed at an earlier start";
        // send returns once the command has ended, and the hub's loop does not run meanwhile. The
        // printed count is therefore the server's own, and the notification appears only in the
        // pumping that follows.
        EXPECT_EQ(send(*server, secret, app_id, "Your daily puzzle is ready"), "delivered to 1 stream\n");
        ASSERT_TRUE(hub.pump_until([&] { return !daemon.shown.empty(); }));
        EXPECT_EQ(daemon.shown, std::vector<std::string>{"Quillmoor | Your daily puzzle is ready"});

        // The server goes away: each failed try waits longer; when it is back, so is the stream.
        std::vector<std::string> retries;
        LogSink previous = set_log_sink([&](LogLevel, std::string_view line) {
            // The searched text is 16 characters long, so the rest of the line from there is the
            // delay, such as "0.2 s".
            if (auto at = line.find("trying again in "); at != std::string_view::npos)
                retries.emplace_back(line.substr(at + 16));
        });
        const int opened = push->connections_opened();
        server->stop();
        // Losing the stream announces the first delay and three failed tries announce the next
        // three, hence three more connections but four delays. Counting connections also shows
        // that the service really tried and did not merely log.
        ASSERT_TRUE(hub.pump_until([&] { return push->connections_opened() >= opened + 3 && retries.size() >= 4; },
                                   10000));
        set_log_sink(std::move(previous));
        // More tries may have been logged by the time the pumping stops, so only the first four
        // are compared.
        EXPECT_EQ(std::vector<std::string>(retries.begin(), retries.begin() + 4),
                  (std::vector<std::string>{"0.2 s", "0.4 s", "0.8 s", "0.8 s"}))
            << "the delay doubles up to its cap";
        // A port file left by the first server could otherwise be taken for the second one's.
        std::filesystem::remove(temp / "port");
        // The new server is constructed before the old object is destroyed. This works on the same
        // port because the old one was stopped above.
        server = std::make_unique<ContentServer>(
            temp / "root", temp / "port", std::vector<std::string>{"--port", std::to_string(port), "--secret-file", secret});
        ASSERT_EQ(server->port(), port);
        ASSERT_TRUE(hub.pump_until([&] { return push->streaming(); }, 10000));
        EXPECT_EQ(push->next_retry_seconds(), 0.2) << "a stream that came back starts the delays over";
        EXPECT_EQ(send(*server, secret, app_id, "Back again"), "delivered to 1 stream\n");
        ASSERT_TRUE(hub.pump_until([&] { return daemon.shown.size() == 2; }));
        EXPECT_EQ(daemon.shown.back(), "Quillmoor | Back again");
        // The server matches streams by app id, so this message reaches none. A stray notification
        // from it would upset the totals checked below.
        EXPECT_EQ(send(*server, secret, "another-app", "Not yours"), "delivered to 0 streams\n");

        // A second service on its own app id, with notifications switched off, then on, and a small cap on
        // an event's size.
        Switch allowed;
        DesktopPushOptions capped = quick_retries(server->base());
        capped.max_event_bytes = 64;
        // It shares app with the first service, so its notifications reach the same daemon and add
        // to the same list. Being declared after allowed, it is destroyed first and never outlives
        // the permissions it was given.
        DesktopPush other(allowed, capped, app);
        other.initialize("0f8fad5b-d9cb-469f-a165-70867728950e");
        ASSERT_TRUE(hub.pump_until([&] { return other.streaming(); }));
        EXPECT_EQ(send(*server, secret, "0f8fad5b-d9cb-469f-a165-70867728950e", "Hidden"), "delivered to 1 stream\n");
        // The message is received and counted even though it may not be shown. Waiting for that
        // count first gives the zero below its meaning.
        ASSERT_TRUE(hub.pump_until([&] { return other.messages_received() == 1; })) << "read while not allowed";
        EXPECT_EQ(other.notifications_shown(), 0);
        // No reconnect follows, so the next message is shown only if the permission is looked up
        // again for each one.
        allowed.allowed = true;
        send(*server, secret, "0f8fad5b-d9cb-469f-a165-70867728950e", "Shown");
        ASSERT_TRUE(hub.pump_until([&] { return daemon.shown.size() == 3; }));
        EXPECT_EQ(daemon.shown.back(), "Quillmoor | Shown");
        EXPECT_EQ(daemon.shown.size(), 3u) << "nothing of the app's own stream arrived twice";

        // An event past the cap is dropped with one line naming the stream; the next one is shown.
        std::vector<std::string> lines;
        previous = set_log_sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
        // The text alone is one byte over the cap of 64, so the event is too large whatever else
        // it carries.
        send(*server, secret, "0f8fad5b-d9cb-469f-a165-70867728950e", std::string(65, 'x'));
        send(*server, secret, "0f8fad5b-d9cb-469f-a165-70867728950e", "Small again");
        // Both messages travel on one stream in order, so once the second is shown the first has
        // already been dealt with, and no fixed wait is needed.
        ASSERT_TRUE(hub.pump_until([&] { return daemon.shown.size() == 4; }));
        set_log_sink(std::move(previous));
        EXPECT_EQ(daemon.shown.back(), "Quillmoor | Small again");
        // The line is matched on both sides of the port number, which differs from run to run. A
        // count of exactly 1 rules out both a silent drop and a repeated line.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.starts_with("push: dropped an event of more than 64 bytes from "
                                                         "http://127.0.0.1:") &&
                                           l.ends_with("/events; the stream goes on");
                                }),
                  1)
            << testing::PrintToString(lines);
    }
    // The push service goes before the permissions it refers to, and both go before the
    // application is released.
    push.reset();
    permissions.reset();
    g_object_unref(app);
}

}  // namespace
}  // namespace qm::test
