// The layout-string interpreter: items to fixed-width text, line by line.
#include "support/layout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/layout_prog.h"

namespace kr {

namespace {

void append_stars(std::string& out, int w) { out.append(size_t(w > 0 ? w : 0), '*'); }


// The parsed layouts, found by the address of the string that names them (the layout
// of a write statement is mostly a string constant kept with the statement) and taken
// only when the text there is still the text parsed.
struct cache_entry {
    const char* key = nullptr;
    std::unique_ptr<layout_prog> prog;
};
constexpr int cache_size = 512;
constexpr int cache_probes = 8;   // entries looked at for one address
cache_entry cache[cache_size];
layout_prog scratch;   // for layouts that find no room in the cache

}  // namespace

namespace {

// Blanks to copy in one piece: as many as two slacks.
constexpr char blanks[2 * field_slack + 1] = "                ";
static_assert(sizeof blanks == 17 && blanks[2 * field_slack - 1] == ' ');

// Fields of fixed width written straight into a buffer: each writes exactly w bytes.
void put_stars(char* p, int w) {
    for (int k = 0; k < w; ++k) p[k] = '*';
}

// The text right-justified in w columns, or w asterisks when it does not fit.
void put_right(char* p, int w, const char* text, int len) {
    if (len > w) { put_stars(p, w); return; }
    for (int k = 0; k < w - len; ++k) p[k] = ' ';
    std::memcpy(p + (w - len), text, size_t(len));
}

const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of mag, ending just before `end`; returns where they start.
char* digits_before(char* end, uint64_t mag) {
    while (mag >= 100) {
        const unsigned r = unsigned(mag % 100);
        mag /= 100;
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * r, 2);
    }
    if (mag >= 10) {
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * mag, 2);
    } else {
        *--end = char('0' + mag);
    }
    return end;
}

// An iW field. Every put_ field writes its w bytes and may write blanks over up to
// field_slack bytes after them: the buffer always holds that much room.
void put_iw(char* p, int w, int32_t v) {
    if (w <= 0) return;
    uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    int nd = 1;
    for (uint64_t t = mag; t >= 10; t /= 10) ++nd;
    const int len = nd + (v < 0 ? 1 : 0);
    if (len > w) { put_stars(p, w); return; }
    if (w <= field_slack) std::memcpy(p, blanks, field_slack);
    else for (int k = 0; k < w - len; ++k) p[k] = ' ';
    char* e = digits_before(p + w, mag);
    if (v < 0) e[-1] = '-';
}

void put_iwm(char* p, int w, int m, int32_t v) {
    if (w <= 0) return;
    char digits[16];
    char* end = digits + sizeof digits;
    uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    char* start = digits_before(end, mag);
    const int nd = int(end - start);
    const int body = nd > m ? nd : m;
    const int len = body + (v < 0 ? 1 : 0);
    if (len > w) { put_stars(p, w); return; }
    int k = 0;
    for (; k < w - len; ++k) p[k] = ' ';
    if (v < 0) p[k++] = '-';
    for (int z = 0; z < body - nd; ++z) p[k++] = '0';
    std::memcpy(p + k, start, size_t(nd));
}

// The integer and decimal parts of n, the decimal scaled by P.
template <uint64_t P>
void split_decimal(uint64_t n, uint64_t& ip, uint64_t& fp) {
    ip = n / P;
    fp = n % P;
}

// mag (finite, not negative) times 10^d rounded to an integer exactly as "%#.*f" rounds
// it in the default rounding mode: the binary value is scaled exactly in 128-bit integers
// and rounded to nearest, ties to even. False when the value is outside the range of this
// fast path (the caller then asks the C library).
bool scaled_decimal(double mag, int d, uint64_t& n) {
    static const uint64_t pow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                       1000000000};
    static const double pow10_real[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (d > 9 || !(mag < 1e15) || mag * pow10_real[d] >= 1.8e19) return false;
    if (mag == 0) {
        n = 0;
    } else {
        uint64_t bits;
        std::memcpy(&bits, &mag, sizeof bits);
        const int biased = int(bits >> 52);
        uint64_t m = bits & ((uint64_t(1) << 52) - 1);   // mag = m * 2^-shift, exact
        int shift;
        if (biased == 0) {
            shift = 1074;
        } else {
            m |= uint64_t(1) << 52;
            shift = 1075 - biased;
        }
        const unsigned __int128 p = (unsigned __int128)m * pow10[d];
        if (shift <= 0) {
            n = uint64_t(p << -shift);
        } else if (shift >= 120) {
            n = 0;
        } else {
            unsigned __int128 q = p >> shift;
            unsigned __int128 r = p - (q << shift);
            unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
            if (r > half || (r == half && (q & 1))) ++q;
            n = uint64_t(q);
        }
    }
    return true;
}

// The integer and decimal parts of n for d decimals, by constant divisors.
void split_by_decimals(uint64_t n, int d, uint64_t& ip, uint64_t& fp) {
    switch (d) {
    case 0: ip = n; fp = 0; break;
    case 1: split_decimal<10>(n, ip, fp); break;
    case 2: split_decimal<100>(n, ip, fp); break;
    case 3: split_decimal<1000>(n, ip, fp); break;
    case 4: split_decimal<10000>(n, ip, fp); break;
    case 5: split_decimal<100000>(n, ip, fp); break;
    case 6: split_decimal<1000000>(n, ip, fp); break;
    case 7: split_decimal<10000000>(n, ip, fp); break;
    default: split_decimal<100000000>(n, ip, fp); break;
    case 9: split_decimal<1000000000>(n, ip, fp); break;
    }
}

// The fW.D field of v: the C library's "%#.*f" of the magnitude, the sign unless the
// rounded text is all zeros, the leading "0" dropped when that alone makes it fit.
void put_fwd(char* p, int w, int d, double v) {
    if (w <= 0) return;
    if (!std::isfinite(v)) {
        const char* t = std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf");
        put_right(p, w, t, int(std::strlen(t)));
        return;
    }
    const double mag = std::fabs(v);
    uint64_t n;
    if (scaled_decimal(mag, d, n)) {   // written from the right, straight into the field
        uint64_t ip, fp;
        split_by_decimals(n, d, ip, fp);
        int ni = 1;
        for (uint64_t t = ip; t >= 10; t /= 10) ++ni;
        const bool minus = v < 0 && n != 0;
        int len = ni + 1 + d + (minus ? 1 : 0);
        const bool drop_zero = len == w + 1 && ip == 0;
        if (drop_zero) --len;
        if (len > w) { put_stars(p, w); return; }
        if (w <= field_slack) std::memcpy(p, blanks, field_slack);
        else if (w <= 2 * field_slack) std::memcpy(p, blanks, 2 * field_slack);
        else for (int k = 0; k < w - len; ++k) p[k] = ' ';
        char* e = p + w;
        if (d == 6) {   // the trait column: three digit pairs, found independently
            std::memcpy(e - 6, digit_pairs + 2 * (fp / 10000), 2);
            std::memcpy(e - 4, digit_pairs + 2 * (fp / 100 % 100), 2);
            std::memcpy(e - 2, digit_pairs + 2 * (fp % 100), 2);
            e -= 6;
        } else {
            int k = d;
            for (; k >= 2; k -= 2) {
                e -= 2;
                std::memcpy(e, digit_pairs + 2 * (fp % 100), 2);
                fp /= 100;
            }
            if (k == 1) *--e = char('0' + fp);
        }
        *--e = '.';
        if (!drop_zero) e = digits_before(e, ip);
        if (minus) e[-1] = '-';
        return;
    }
    // Beyond the fast range: the C library's conversion, then the same rules.
    char small[128];
    std::unique_ptr<char[]> big;
    char* buf = small;
    int need = std::snprintf(small, sizeof small, "%#.*f", d, mag);
    if (need >= int(sizeof small)) {
        big.reset(new char[size_t(need) + 1]);
        buf = big.get();
        std::snprintf(buf, size_t(need) + 1, "%#.*f", d, mag);
    }
    bool all_zero = true;
    for (int k = 0; k < need; ++k)
        if (buf[k] >= '1' && buf[k] <= '9') { all_zero = false; break; }
    const bool minus = v < 0 && !all_zero;
    int len = need + (minus ? 1 : 0);
    const char* text = buf;
    int tlen = need;
    if (len == w + 1 && buf[0] == '0' && buf[1] == '.') {   // drop the leading "0"
        ++text;
        --tlen;
        --len;
    }
    if (len > w) { put_stars(p, w); return; }
    int k = 0;
    for (; k < w - len; ++k) p[k] = ' ';
    if (minus) p[k++] = '-';
    std::memcpy(p + k, text, size_t(tlen));
}

void append_field(std::string& out, int w, const auto& put) {
    if (w <= 0) return;
    const size_t at = out.size();
    out.resize(at + size_t(w) + field_slack);   // the slack a field may write over
    put(&out[at]);
    out.resize(at + size_t(w));
}

// The field codes appended to a text, for the walk.
void append_iw(std::string& out, int w, int32_t v) {
    append_field(out, w, [&](char* p) { put_iw(p, w, v); });
}

void append_iwm(std::string& out, int w, int m, int32_t v) {
    append_field(out, w, [&](char* p) { put_iwm(p, w, m, v); });
}

void append_fwd(std::string& out, int w, int d, double v) {
    append_field(out, w, [&](char* p) { put_fwd(p, w, d, v); });
}

}  // namespace


namespace {

// " 0" to "99": the two columns of an i2 field for the values 0 to 99.
struct two_columns {
    char c[100][2];
    two_columns() {
        for (int v = 0; v < 100; ++v) {
            c[v][0] = v >= 10 ? char('0' + v / 10) : ' ';
            c[v][1] = char('0' + v % 10);
        }
    }
};
const two_columns i2_text;

}  // namespace

// "  0" to " 99", each in four bytes: a blank and an i2 field, the fourth byte slack.
struct blank_two_columns {
    char c[100][4];
    blank_two_columns() {
        for (int v = 0; v < 100; ++v) {
            c[v][0] = ' ';
            c[v][1] = v >= 10 ? char('0' + v / 10) : ' ';
            c[v][2] = char('0' + v % 10);
            c[v][3] = ' ';
        }
    }
};
const blank_two_columns x1_i2_text;

char* run_plan_integers(const layout_prog& prog, const int32_t* values, int statements, char* out) {
    if (prog.plan_x1_i2 && prog.plan_open) {   // genotype pieces: "1x,i2" fields on one open line
        const size_t n = size_t(statements) * prog.plan.size();
        for (size_t k = 0; k < n; ++k) {
            const int32_t v = values[k];
            if (uint32_t(v) < 100u) {
                std::memcpy(out, x1_i2_text.c[v], 4);
            } else {
                out[0] = ' ';
                put_iw(out + 1, 2, v);
            }
            out += 3;
        }
        return out;
    }
    const plan_step* steps = prog.plan.data();
    const int nsteps = int(prog.plan.size());
    const bool line_end = !prog.plan_open;
    for (int n = 0; n < statements; ++n) {
        for (int k = 0; k < nsteps; ++k) {
            const int pre = steps[k].pre, w = steps[k].w;
            if (pre <= field_slack) std::memcpy(out, blanks, field_slack);   // into the slack
            else for (int b = 0; b < pre; ++b) out[b] = ' ';
            out += pre;
            const int32_t v = *values++;
            if (w == 2 && uint32_t(v) < 100u) std::memcpy(out, i2_text.c[v], 2);   // the allele columns
            else put_iw(out, w, v);
            out += w;
        }
        if (line_end) *out++ = '\n';
    }
    return out;
}

namespace {

// A short text copied byte by byte; a long one by memcpy.
inline void copy_text(char* out, const char* text, size_t n) {
    if (n <= 16) {
        for (size_t k = 0; k < n; ++k) out[k] = text[k];
    } else {
        std::memcpy(out, text, n);
    }
}

}  // namespace

char* run_plan(const layout_prog& prog, const item* items, char* out) {
    const item* it = items;
    for (const plan_step& st : prog.plan) {
        if (st.op == code::slash) {
            *out++ = '\n';
            continue;
        }
        if (it->kind != st.kind) return nullptr;
        if (st.pre <= field_slack) std::memcpy(out, blanks, field_slack);   // into the slack
        else for (int k = 0; k < st.pre; ++k) out[k] = ' ';
        out += st.pre;
        switch (st.op) {
        case code::a:
            copy_text(out, it->s.data(), it->s.size());
            out += it->s.size();
            break;
        case code::aw:
            if (int(it->s.size()) < st.w) {
                int lead = st.w - int(it->s.size());
                for (int k = 0; k < lead; ++k) out[k] = ' ';
                copy_text(out + lead, it->s.data(), it->s.size());
            } else {
                copy_text(out, it->s.data(), size_t(st.w));
            }
            out += st.w;
            break;
        case code::iw: {
            const int32_t v = it->i;
            if (st.w == 2 && uint32_t(v) < 100u) std::memcpy(out, i2_text.c[v], 2);
            else put_iw(out, st.w, v);
            out += st.w;
            break;
        }
        case code::iwm:
            put_iwm(out, st.w, st.d, it->i);
            out += st.w;
            break;
        default:
            put_fwd(out, st.w, st.d, it->d);
            out += st.w;
            break;
        }
        ++it;
    }
    if (!prog.plan_open) *out++ = '\n';
    return out;
}

const layout_prog* parse_layout(const char* layout) {
    size_t h = (reinterpret_cast<uintptr_t>(layout) >> 3) * 0x9E3779B97F4A7C15ull;
    for (int probe = 0; probe < cache_probes; ++probe) {
        cache_entry& e = cache[(h + size_t(probe)) % cache_size];
        if (e.key == layout) {
            // Another text at the same address (a buffer reused) is parsed afresh.
            if (std::strcmp(e.prog->source.c_str(), layout) != 0) parse_layout_into(layout, *e.prog);
            return e.prog.get();
        }
        if (e.key == nullptr) {
            e.key = layout;
            e.prog = std::make_unique<layout_prog>();
            parse_layout_into(layout, *e.prog);
            return e.prog.get();
        }
    }
    parse_layout_into(layout, scratch);
    return &scratch;
}

// One write statement. An item whose kind does not suit its code is written as
// asterisks of the field's width (one for "a").
bool format_with_layout(const layout_prog* prog, const item* items, int nitems, std::string& out) {
    int next = 0;          // next item
    int pending = 0;       // pending blanks
    bool no_line_end = false;
    layout_walk walk(prog->nodes);
    int used_since_reversion = 0;
    long steps_idle = 0;   // walk steps since an item was last written

    for (;;) {
        if (++steps_idle > 100000) break;   // a layout that can never use its items
        if (walk.at_end()) {                 // the closing ")"
            if (next >= nitems) break;
            if (used_since_reversion == 0) break;   // the reversion would never use an item
            out.push_back('\n');
            pending = 0;
            used_since_reversion = 0;
            walk.restart(prog->reversion);
            continue;
        }
        const layout_node& n = walk.node();
        switch (n.op) {
        case code::a:
        case code::aw:
        case code::iw:
        case code::iwm:
        case code::fwd: {
            int r = 0;
            for (; r < n.rep; ++r) {
                if (next >= nitems) break;
                const item& it = items[next++];
                ++used_since_reversion;
                steps_idle = 0;
                out.append(size_t(pending), ' ');
                pending = 0;
                switch (n.op) {
                case code::a:
                    if (it.kind == item::text) out.append(it.s.data(), it.s.size());
                    else append_stars(out, 1);
                    break;
                case code::aw:
                    if (it.kind != item::text) append_stars(out, n.w);
                    else if (int(it.s.size()) < n.w) {
                        out.append(size_t(n.w) - it.s.size(), ' ');
                        out.append(it.s.data(), it.s.size());
                    } else out.append(it.s.data(), size_t(n.w));
                    break;
                case code::iw:
                    if (it.kind == item::integer) append_iw(out, n.w, it.i);
                    else append_stars(out, n.w);
                    break;
                case code::iwm:
                    if (it.kind == item::integer) append_iwm(out, n.w, n.d, it.i);
                    else append_stars(out, n.w);
                    break;
                default:
                    if (it.kind == item::real) append_fwd(out, n.w, n.d, it.d);
                    else if (it.kind == item::integer) append_fwd(out, n.w, n.d, double(it.i));
                    else append_stars(out, n.w);
                    break;
                }
            }
            if (r < n.rep) goto done;   // items ran out inside the repeat
            break;
        }
        case code::nx:
            pending += n.w;
            steps_idle += n.w;   // blanks count as steps, so that no walk piles up too many
            break;
        case code::slash:
            out.push_back('\n');
            pending = 0;
            break;
        case code::colon:
            if (next >= nitems) goto done;
            break;
        case code::dollar:
            no_line_end = true;
            break;
        default:   // group brackets: the walk takes them
            break;
        }
        walk.advance();
    }
done:
    if (!no_line_end) out.push_back('\n');
    return no_line_end;
}

std::string format_layout(const char* layout, std::initializer_list<item> items) {
    layout_prog prog;
    parse_layout_into(layout, prog);
    std::string out;
    format_with_layout(&prog, items.begin(), int(items.size()), out);
    return out;
}

}  // namespace kr
