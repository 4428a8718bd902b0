// The small pieces of HTTP text that the server's parser and its messages share.
#pragma once

#include <string>
#include <string_view>

namespace http_text {

bool iequals(std::string_view a, std::string_view b);  // ASCII, case-insensitive
std::string lower(std::string_view s);
std::string_view trim_ows(std::string_view s);  // spaces and tabs around
bool token_char(char c);
// Whether a comma-separated header value lists `token` (case-insensitive).
bool lists(std::string_view value, std::string_view token);
const char* reason(int status);
int hex_digit(char c);  // -1 for a character that is none

}  // namespace http_text
