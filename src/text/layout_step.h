// The compiled steps of layouts and line plans: what the plans hold and the runners read.
#pragma once
#include <cstdint>

namespace kr {

// The codes of a layout; `end`, the step after a plan's last (`end_line`: and a line end before
// it); and the fast forms of line plans
// alone: `statements`, a run of whole statements from a table; `iw_table`, an iW field and its
// blanks whole from a table for the values 0..99; `fwd_scaled`, an fW.D field whose every value
// below a bound surely fits.
enum class code : uint8_t {
    a, aw, iw, iwm, fwd, nx, slash, colon, dollar, group_open, group_close, end, end_line, statements, iw_table,
    fwd_scaled
};

// What the fast form of an fW.D field needs, made once: the integer parts that surely fit
// the field with a sign (below 10^(W - D - 2)), 0 when it has no fast form.
struct scaled_field {
    double magnitude_below = 0;
    uint64_t integer_below = 0;
};

// One step of a plan, compiled once: a data code with the blanks that stand before it on
// its line, or a line end; in a line plan also a fast form:
// - statements: a run of `count` statements of integer fields on one line, `w` bytes and `d`
//   fields each, from the line's integers or from `spans` spans of it, whose bytes come whole
//   from `table` (entry x 16 + y for the values x, y of two fields, entry x for one) while
//   every value is 0..15, else field by field by the `d` steps from `first` on; with two
//   fields, `pairs` holds two statements' bytes in 16 (entry ((x1 8 + y1) 8 + x2) 8 + y2) for
//   values 0..7, taken first once `narrow_lines` lines in a row had no value outside;
// - iw_table: the blanks and the field (at most 8 bytes) of the values 0..99 from `table`, and
//   of the value written last (`last`, its bytes `last_bytes`: a family's number down its lines);
// - fwd_scaled: the field by put_fwd_fits for `scaled` (scaled_field_of); with a `table`, the
//   bytes before the point of the integer parts 0..99 whole from it (entry 100 neg + ip).
struct plan_step {
    code op;           // a, aw, iw, iwm, fwd, slash for a line end, or a fast form
    int pre = 0;       // pending blanks written before the field
    int w = 0, d = 0;
    int bytes = 0;     // pre + w
    uint8_t kind = 0;  // the item kind the code takes (item::kind_t)
    int count = 0, first = 0, spans = 0;
    const uint64_t* table = nullptr;
    const uint64_t* pairs = nullptr;
    scaled_field scaled;
    double scale = 1;      // fW.D: 10^D
    uint64_t power = 1;    // and as an integer
    mutable int64_t last = INT64_MIN;
    mutable uint64_t last_bytes = 0;
    mutable uint8_t narrow_lines = 0;
};

}  // namespace kr
