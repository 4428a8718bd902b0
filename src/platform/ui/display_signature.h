// What a drawing of the scene depends on, cheap to build and to compare: each drawn object's placement on
// screen, opacity, clipping and rectangle, and every field its widgets paint with (colours, texts, sprites,
// the identity of a picture set from code). Equal signatures draw the same picture, so a window can redraw
// only when its signature changes instead of every display frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/ui/transform.h"

namespace qm {

class World;
struct Picture;

class DisplaySignature {
public:
    // What `renderer` (the desktop's or the browser's) would draw of `world` at this size (the desktop
    // renderer's `overlay` hook, which only the headless web view uses, is not part of it).
    template <class AnyRenderer>
    void record(World& world, const AnyRenderer& renderer, int width, int height) {
        record(world, renderer.clear_color, renderer.camera(width, height), width, height);
    }
    void record(World& world, Color clear_color, const Affine& camera, int width, int height);
    bool operator==(const DisplaySignature&) const = default;

private:
    struct Walker;
    std::vector<double> numbers_;
    std::string texts_;
    // Held, not only compared: a picture freed and another made at its address must not read as the same.
    std::vector<std::shared_ptr<const Picture>> pictures_;
};

// Says whether a frame needs drawing: the first one, one after `invalidate`, and one whose signature differs
// from the last drawn. The signature is looked at only after a change to what the scene draws
// (display_changes(), platform/core/shown.h) or to the drawing's size, camera or clear colour: a frame in
// which nothing changed costs a few comparisons.
class RedrawGate {
public:
    template <class AnyRenderer>
    bool needs_draw(World* world, const AnyRenderer& renderer, int width, int height) {
        return needs_draw(world, renderer.clear_color, renderer.camera(width, height), width, height);
    }
    bool needs_draw(World* world, Color clear_color, const Affine& camera, int width, int height);
    void invalidate() { valid_ = false; }

private:
    // What a drawing depends on besides the scene.
    struct Frame {
        int width = 0, height = 0;
        double camera[6] = {0, 0, 0, 0, 0, 0};
        float clear[4] = {0, 0, 0, 0};
        const World* world = nullptr;
        std::uint64_t changes = 0;
        bool operator==(const Frame&) const = default;
    };

    DisplaySignature last_, next_;
    Frame frame_;
    bool valid_ = false;
};

}  // namespace qm
