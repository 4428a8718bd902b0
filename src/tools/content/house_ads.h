// The content server's house-ad network: the ads the desktop hub shows in place of a commercial network.
// Each placement (network A) and ad unit (network B) is described by a JSON file of the ads folder; a served
// description names a full-window page (or a banner page) that promotes one of our own games or apps, the
// creatives taken in turn.
//
//   GET /ads/a/init?game_id=ID      200 when ID is one of network-a.json's game ids, else 403
//   GET /ads/a/placement?id=ID      the placement's description, with "page" filled in, or 404
//   GET /ads/b/unit?id=UNIT         the unit's description, likewise
//   GET /ads/pages/NAME             the pages the descriptions name
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

struct Request;
struct Response;

class HouseAds {
public:
    explicit HouseAds(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Answers a GET of one of the routes above (false for any other path); `base` is the server's own address.
    bool answer(const Request& req, Response& res, const std::string& base);

    // The description of placement (a) or unit (b) `id` as served, or empty when there is none.
    std::string describe(char network, const std::string& id, const std::string& base);
    bool knows_game_id(const std::string& id) const;

private:
    std::filesystem::path folder_;
    std::atomic<unsigned> next_creative_{0};
};
