/*
 * Turns the ad enums of both networks into fixed words by overloads of one name, so the argument's
 * type picks the table; the returned literals live for the whole program and are not to be freed.
 */
#include "platform/ads/ad_network_a.h"
#include "platform/ads/ad_network_b.h"

namespace qm {

const char* to_text(BannerPositionA p) {
    switch (p) {
        case BannerPositionA::top_left: return "top-left";
        case BannerPositionA::top_center: return "top-center";
        case BannerPositionA::top_right: return "top-right";
        case BannerPositionA::bottom_left: return "bottom-left";
        case BannerPositionA::bottom_center: return "bottom-center";
        case BannerPositionA::bottom_right: return "bottom-right";
        case BannerPositionA::center: return "center";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without a default
    // case, compilers can warn when a new enumerator is left out.
    return "?";
}

const char* to_text(ChildDirectedTreatment tag) {
    switch (tag) {
        case ChildDirectedTreatment::yes: return "yes";
        case ChildDirectedTreatment::no: return "no";
        case ChildDirectedTreatment::unspecified: return "unspecified";
    }
    return "?";
}

// The middle places read "top" and "bottom" here, but "top-center" and "bottom-center" for network
// A.
const char* to_text(AdPositionB p) {
    switch (p) {
        case AdPositionB::top_left: return "top-left";
        case AdPositionB::top: return "top";
        case AdPositionB::top_right: return "top-right";
        case AdPositionB::bottom_left: return "bottom-left";
        case AdPositionB::bottom: return "bottom";
        case AdPositionB::bottom_right: return "bottom-right";
        case AdPositionB::center: return "center";
    }
    return "?";
}

const char* to_text(AdSizeB size) {
    switch (size) {
        case AdSizeB::banner_320x50: return "320x50";
    }
    return "?";
}

}  // namespace qm
