// JsonHelper: reads a JSON text whose top level is a bare array, which the record reader cannot take by
// itself, by wrapping it in a record with one member `data`. Nothing in the hub calls it; tools and later
// features may.
#pragma once

#include <string>
#include <vector>

#include "platform/json/json_record.h"

class JsonHelper {
public:
    template <class T>
    struct Wrapper {
        std::vector<T> data;
    };

    // The array's elements as T (T readable by the record reader); empty when the text is not an array of T.
    template <class T>
    static std::vector<T> GetArray(const std::string& json) {
        Wrapper<T> wrapper;
        if (!qm::read_record("{\"data\":" + json + "}", wrapper)) return {};
        return wrapper.data;
    }
};

template <class T>
void from_json(const nlohmann::json& j, JsonHelper::Wrapper<T>& wrapper) {
    j.at("data").get_to(wrapper.data);
}
