// The platform services a component reaches through its world. The runner fills this in once, at start,
// with the backends of its choice; hub code never knows which.
#pragma once

namespace qm {

class Audio;
class Input;
class Device;
class Files;
class Http;
class Tweens;
class Settings;
class WebViews;
class RemoteConfig;
class ImageLoader;
class AdNetworkA;
class AdNetworkB;
class PushService;
class Permissions;
class Trace;
class BackgroundWork;
class Clipboard;
class MainQueue;
class Accessibility;

struct Services {
    Audio* audio = nullptr;
    Input* input = nullptr;
    Device* device = nullptr;
    Files* files = nullptr;
    Http* http = nullptr;
    Tweens* tweens = nullptr;
    Settings* settings = nullptr;
    WebViews* webviews = nullptr;
    RemoteConfig* remote_config = nullptr;
    ImageLoader* images = nullptr;
    AdNetworkA* ads_a = nullptr;
    AdNetworkB* ads_b = nullptr;
    PushService* push = nullptr;
    Permissions* permissions = nullptr;
    Trace* trace = nullptr;  // may stay empty
    BackgroundWork* background = nullptr;  // may stay empty
    Clipboard* clipboard = nullptr;  // may stay empty
    MainQueue* main_queue = nullptr;  // drained at the start of every frame
    Accessibility* accessibility = nullptr;  // may stay empty: the hub's controls then reach no screen reader
};

}  // namespace qm
