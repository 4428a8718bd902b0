// The Range header of a GET, read as the HTTP semantics say (a unit of "bytes", a list of "A-B", "A-" and
// "-N" pieces): what the answer to it is over a body of `size` bytes.
//   - whole: the header is not one we can use (another unit, a syntax error, more than 100 pieces, or several
//     ranges that stay apart once overlapping and touching ones are joined); the whole body, 200;
//   - partial: one range, `first` to `last` inclusive (a last position past the end, or a suffix longer than
//     the body, stops at the end; numbers too large for 64 bits count as "past the end"), 206;
//   - unsatisfiable: none of the ranges starts inside the body, 416 with "bytes */SIZE".
#pragma once

#include <cstdint>
#include <string_view>

struct RangeAnswer {
    enum Kind { whole, partial, unsatisfiable } kind = whole;
    std::uint64_t first = 0, last = 0;
};

RangeAnswer answer_range(std::string_view header, std::uint64_t size);
