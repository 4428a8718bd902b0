// The few vector-drawing calls the built-in icons need, so that one set of icons draws through cairo on the
// desktop and through a canvas in the browser. Paths follow cairo's rules: a fill or a stroke uses the path
// up, and an arc after new_sub_path starts where the arc starts.
#pragma once

#include "platform/core/math.h"

namespace qm {

class Pen {
public:
    virtual ~Pen() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double x, double y) = 0;
    virtual void scale(double x, double y) = 0;
    virtual void set_color(Color c) = 0;
    virtual void new_path() = 0;
    virtual void new_sub_path() = 0;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void curve_to(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void arc(double cx, double cy, double r, double from, double to) = 0;
    virtual void rectangle(double x, double y, double w, double h) = 0;
    virtual void close_path() = 0;
    virtual void set_line_width(double width) = 0;
    virtual void set_round_caps() = 0;
    virtual void set_round_joins() = 0;
    virtual void set_even_odd_fill() = 0;  // until the next restore
    virtual void fill() = 0;
    virtual void fill_preserve() = 0;
    virtual void stroke() = 0;
};

}  // namespace qm
