// The limit of a workload on this machine: the fastest exact draw loop over its draw count, plus
// formatting and writing its pedigree bytes with a tight formatter and write(2) in 64 KB blocks.
//
//   limit draws K     times K draws from seeds 1 2 3, checked bit for bit against the plain loop
//   limit bytes FILE  times writing a file's bytes again in 64 KB blocks (a binary output), and
//                     checks them
//   limit output FILE reads a pedigree file, times writing the same bytes again from its values,
//                     and checks the bytes written against the file
// Each prints its seconds; a mismatch ends with status 1.
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// ---- draws -------------------------------------------------------------------------------

// The plain loop: one step of each seed, the extended-precision sum, its fractional part.
struct plain_generator {
    int32_t s1 = 1, s2 = 2, s3 = 3;
    double next() {
        s1 = 171 * (s1 % 177) - 2 * (s1 / 177);
        s2 = 172 * (s2 % 176) - 35 * (s2 / 176);
        s3 = 170 * (s3 % 178) - 63 * (s3 / 178);
        if (s1 < 0) s1 += 30269;
        if (s2 < 0) s2 += 30307;
        if (s3 < 0) s3 += 30323;
        const long double q = (long double)s1 / 30269.0L + (long double)s2 / 30307.0L;
        const double s = (double)(q + (long double)s3 / 30323.0L);
        return s - std::floor(s);
    }
};

constexpr int chunk = 4096;

// One seed's cycle: the quotient seed/m with a 64-bit significand split as hh + ll, hh on the
// 2^-51 grid (so the sums of three hh are exact double additions) and |ll| <= 2^-52 (exact in a
// double: at most 27 significant bits). The tables run on past the cycle's end by one chunk,
// so that a chunk of draws never wraps.
struct cycle {
    int period = 0;
    std::vector<double> hh, ll;
    std::vector<int32_t> seed;
    int pos = 0;   // position of the current seed
};

cycle make_cycle(int32_t m, int32_t a, int32_t start) {
    cycle c;
    c.period = m - 1;
    std::vector<int32_t> order;
    int32_t s = 1;
    for (int p = 0; p < c.period; ++p) {
        order.push_back(s);
        s = int32_t(int64_t(a) * s % m);
    }
    for (int p = 0; p < c.period + chunk + 1; ++p) {
        const int32_t v = order[size_t(p % c.period)];
        const long double q = (long double)v / (long double)m;
        const long double h = rintl(q * 0x1p51L) * 0x1p-51L;
        c.hh.push_back(double(h));
        c.ll.push_back(double(q - h));
        c.seed.push_back(v);
        if (v == start && p < c.period) c.pos = p;
    }
    return c;
}

double draw_by_division(int32_t s1, int32_t s2, int32_t s3) {
    const long double q = (long double)s1 / 30269.0L + (long double)s2 / 30307.0L;
    const double s = (double)(q + (long double)s3 / 30323.0L);
    return s - std::floor(s);
}

// n draws (a multiple of 4) from positions p1+1, p2+1, p3+1 on. The extended rounding of a
// sum H + L (H exact on the 2^-51 grid, |L| small) is H + ((L + c) - c) with c = 1.5 * 2^(E-11),
// E the exponent of H: L + c rounds L to the multiple of 2^(E-63), ties to even. A lane whose
// sum could lie in another binade than H (H within the bound of L of a power of two) is made
// again by division.
__attribute__((target("avx2"))) int fast_run(const cycle& a, const cycle& b, const cycle& c, int n, double* out) {
    const double* h1 = a.hh.data() + a.pos + 1;
    const double* h2 = b.hh.data() + b.pos + 1;
    const double* h3 = c.hh.data() + c.pos + 1;
    const double* l1 = a.ll.data() + a.pos + 1;
    const double* l2 = b.ll.data() + b.pos + 1;
    const double* l3 = c.ll.data() + c.pos + 1;
    const __m256d exp_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0xfff0000000000000ll));   // sign too
    const __m256d scale = _mm256_set1_pd(1.5 * 0x1p-11);
    const __m256d d51 = _mm256_set1_pd(0x1p-51), d50 = _mm256_set1_pd(0x1p-50);
    int redone = 0;
    for (int k = 0; k < n; k += 4) {
        const __m256d H12 = _mm256_add_pd(_mm256_loadu_pd(h1 + k), _mm256_loadu_pd(h2 + k));
        const __m256d L12 = _mm256_add_pd(_mm256_loadu_pd(l1 + k), _mm256_loadu_pd(l2 + k));
        const __m256d c12 = _mm256_mul_pd(_mm256_and_pd(H12, exp_mask), scale);
        const __m256d R12 = _mm256_sub_pd(_mm256_add_pd(L12, c12), c12);
        const __m256d H = _mm256_add_pd(H12, _mm256_loadu_pd(h3 + k));
        const __m256d L = _mm256_add_pd(R12, _mm256_loadu_pd(l3 + k));
        const __m256d cc = _mm256_mul_pd(_mm256_and_pd(H, exp_mask), scale);
        const __m256d R = _mm256_sub_pd(_mm256_add_pd(L, cc), cc);
        const __m256d s = _mm256_add_pd(H, R);
        _mm256_storeu_pd(out + k, _mm256_sub_pd(s, _mm256_floor_pd(s)));
        // Both ends of each sum's range in H's binade?
        const __m256d e1 = _mm256_xor_pd(_mm256_and_pd(_mm256_sub_pd(H12, d51), exp_mask),
                                         _mm256_and_pd(_mm256_add_pd(H12, d51), exp_mask));
        const __m256d e2 = _mm256_xor_pd(_mm256_and_pd(_mm256_sub_pd(H, d50), exp_mask),
                                         _mm256_and_pd(_mm256_add_pd(H, d50), exp_mask));
        const __m256d odd = _mm256_or_pd(e1, e2);
        if (!_mm256_testz_pd(odd, odd) || _mm256_movemask_pd(_mm256_cmp_pd(odd, _mm256_setzero_pd(), _CMP_NEQ_UQ))) {
            for (int j = 0; j < 4; ++j) {
                const int i = k + j + 1;
                out[k + j] = draw_by_division(a.seed[size_t(a.pos + i)], b.seed[size_t(b.pos + i)],
                                              c.seed[size_t(c.pos + i)]);
            }
            ++redone;
        }
    }
    return redone;
}

int draws_main(unsigned long long k) {
    if (!__builtin_cpu_supports("avx2")) {
        std::fprintf(stderr, "limit draws: this machine has no AVX2\n");
        return 2;
    }
    cycle a = make_cycle(30269, 171, 1), b = make_cycle(30307, 172, 2), c = make_cycle(30323, 170, 3);
    plain_generator plain;
    std::vector<double> out(chunk);
    double seconds = 0;
    unsigned long long done = 0, redone = 0;
    while (done < k) {
        const int n = int(k - done < chunk ? k - done : chunk);
        const int n4 = (n + 3) & ~3;
        const double t0 = now();
        redone += unsigned(fast_run(a, b, c, n4, out.data()));
        seconds += now() - t0;
        for (int j = 0; j < n; ++j) {
            const double u = plain.next();
            if (std::memcmp(&u, &out[size_t(j)], 8) != 0) {
                std::fprintf(stderr, "draw %llu differs: %.17g against %.17g\n", done + unsigned(j), out[size_t(j)], u);
                return 1;
            }
        }
        for (cycle* x : {&a, &b, &c}) x->pos = (x->pos + n) % x->period;
        done += unsigned(n);
    }
    std::fprintf(stderr, "%llu draws checked, %llu groups of 4 made by division\n", k, redone);
    std::printf("%.6f\n", seconds);
    return 0;
}

// ---- output ------------------------------------------------------------------------------

// One person's line: the values of the pedigree record.
struct person_line {
    int32_t famno, id, father, mother;
    char sex, aff;      // aff: 'n' or 'y' for a two-class trait, 0 for a real
    uint8_t twin;
    double trait;
    uint32_t first_pair, pairs;   // into the allele list
};

bool read_int(const char*& p, int w, int32_t& v) {
    int32_t x = 0;
    bool neg = false, any = false;
    for (int k = 0; k < w; ++k, ++p) {
        const char ch = *p;
        if (ch == ' ' && !any) continue;
        if (ch == '-' && !any) { neg = true; continue; }
        if (ch < '0' || ch > '9') return false;
        x = 10 * x + (ch - '0');
        any = true;
    }
    v = neg ? -x : x;
    return any;
}

bool parse(const std::string& text, std::vector<person_line>& lines, std::vector<uint8_t>& alleles) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol) return false;
        person_line l{};
        int32_t twin;
        if (eol - p < 32 || !read_int(p, 6, l.famno)) return false;
        for (int32_t* v : {&l.id, &l.father, &l.mother}) {
            if (*p++ != ' ' || !read_int(p, 6, *v)) return false;
        }
        if (*p++ != ' ') return false;
        l.sex = *p++;
        if (*p++ != ' ' || !read_int(p, 1, twin) || *p++ != ' ') return false;
        l.twin = uint8_t(twin);
        if (*p != ' ') {   // a letter: the class of a two-class trait
            l.aff = *p++;
        } else {
            char field[13] = {};
            std::memcpy(field, p, 12);
            l.trait = std::strtod(field, nullptr);
            p += 12;
        }
        l.first_pair = uint32_t(alleles.size() / 2);
        while (p < eol) {
            int32_t x, y;
            if (*p++ != ' ' || !read_int(p, 2, x) || *p++ != ' ' || !read_int(p, 2, y)) return false;
            if (x < 0 || x > 99 || y < 0 || y > 99) return false;
            alleles.push_back(uint8_t(x));
            alleles.push_back(uint8_t(y));
        }
        l.pairs = uint32_t(alleles.size() / 2) - l.first_pair;
        lines.push_back(l);
        p = eol + 1;
    }
    return true;
}

const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// " xx" for 0..99 in the low three bytes: an i2 field with its blank.
uint32_t blank_i2[100];

// An i6 field of a value 0..999999: 6 bytes (8 stored).
inline char* put_i6(char* o, int32_t v) {
    std::memcpy(o, "        ", 8);
    char* e = o + 6;
    uint32_t m = uint32_t(v);
    while (m >= 100) {
        e -= 2;
        std::memcpy(e, digit_pairs + 2 * (m % 100), 2);
        m /= 100;
    }
    if (m >= 10) std::memcpy(e - 2, digit_pairs + 2 * m, 2);
    else e[-1] = char('0' + m);
    return o + 6;
}

// f12.6 of |v| < 1e5 by exact scaling: v * 10^6 = p + err exactly (Dekker), rounded to the
// nearest integer with ties to even, as the C library rounds.
inline char* put_f12_6(char* o, double v) {
    const double p = v * 1e6;
    const double split = 134217729.0;   // 2^27 + 1
    const double vh = v * split - (v * split - v), vl = v - vh;
    const double th = 1e6 * split - (1e6 * split - 1e6), tl = 1e6 - th;
    const double err = ((vh * th - p) + vh * tl + vl * th) + vl * tl;
    double r = std::nearbyint(p);
    const double f = p - r;
    if (f == 0.5 || f == -0.5) {
        if (err > 0) r = f > 0 ? r + 1 : r;
        else if (err < 0) r = f < 0 ? r - 1 : r;   // err == 0: a true tie, which nearbyint took to even
    }
    const bool minus = r < 0;
    uint64_t n = uint64_t(minus ? -r : r);
    std::memcpy(o, "                ", 16);   // the blank in front and the field
    char* e = o + 13;
    const uint32_t frac = uint32_t(n % 1000000);
    uint32_t ip = uint32_t(n / 1000000);
    std::memcpy(e - 2, digit_pairs + 2 * (frac % 100), 2);
    std::memcpy(e - 4, digit_pairs + 2 * (frac / 100 % 100), 2);
    std::memcpy(e - 6, digit_pairs + 2 * (frac / 10000), 2);
    e -= 7;
    *e = '.';
    do { *--e = char('0' + ip % 10); ip /= 10; } while (ip);
    if (minus) *--e = '-';
    return o + 13;
}

// The bytes of a file, in 64 KB reads; false (the reason on standard error) when it cannot be opened.
bool read_whole(const char* file, std::string& text) {
    FILE* f = std::fopen(file, "rb");
    if (!f) { std::perror(file); return false; }
    char buf[1 << 16];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, k);
    std::fclose(f);
    return true;
}

int output_main(const char* file) {
    std::string text;
    if (!read_whole(file, text)) return 2;
    std::vector<person_line> lines;
    std::vector<uint8_t> alleles;
    if (!parse(text, lines, alleles)) { std::fprintf(stderr, "%s: not a pedigree file this tool reads\n", file); return 2; }
    for (int v = 0; v < 100; ++v)
        blank_i2[v] = uint32_t(' ') | uint32_t(v >= 10 ? '0' + v / 10 : ' ') << 8 | uint32_t('0' + v % 10) << 16;
    const std::string out_name = std::string(file) + ".limit";

    const double t0 = now();
    const int fd = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) { std::perror(out_name.c_str()); return 2; }
    constexpr size_t block = 1 << 16;
    static char buf[block + 4096];
    size_t len = 0;
    const uint8_t* al = alleles.data();
    for (const person_line& l : lines) {
        char* o = buf + len;
        o = put_i6(o, l.famno);
        for (int32_t v : {l.id, l.father, l.mother}) {
            *o = ' ';
            o = put_i6(o + 1, v);
        }
        o[0] = ' ', o[1] = l.sex, o[2] = ' ', o[3] = char('0' + l.twin);
        o += 4;
        if (l.aff) {
            o[0] = ' ', o[1] = l.aff;
            o += 2;
        } else {
            o = put_f12_6(o, l.trait);
        }
        const uint8_t* a = al + 2 * l.first_pair;
        for (uint32_t k = 0; k < l.pairs; ++k, a += 2) {
            const uint64_t six = uint64_t(blank_i2[a[0]]) | uint64_t(blank_i2[a[1]]) << 24;
            std::memcpy(o, &six, 8);   // 8-byte store of the 6 bytes " i2 i2"
            o += 6;
        }
        *o++ = '\n';
        len = size_t(o - buf);
        if (len >= block) {
            if (::write(fd, buf, block) != ssize_t(block)) { std::perror("write"); return 2; }
            std::memmove(buf, buf + block, len - block);
            len -= block;
        }
    }
    if (len > 0 && ::write(fd, buf, len) != ssize_t(len)) { std::perror("write"); return 2; }
    ::close(fd);
    const double seconds = now() - t0;

    std::string back;
    {
        FILE* f = std::fopen(out_name.c_str(), "rb");
        char b2[1 << 16];
        size_t k;
        while (f && (k = std::fread(b2, 1, sizeof b2, f)) > 0) back.append(b2, k);
        if (f) std::fclose(f);
    }
    std::remove(out_name.c_str());
    if (back != text) {
        size_t at = 0;
        while (at < back.size() && at < text.size() && back[at] == text[at]) ++at;
        std::fprintf(stderr, "%s: the bytes written differ from byte %zu on\n", file, at);
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

// Writing a file's bytes again in 64 KB blocks: the limit of a binary output (workload g's .bed).
int bytes_main(const char* file) {
    std::string text;
    if (!read_whole(file, text)) return 2;
    const std::string out_name = std::string(file) + ".limit";
    const double t0 = now();
    const int fd = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) { std::perror(out_name.c_str()); return 2; }
    constexpr size_t block = 1 << 16;
    for (size_t at = 0; at < text.size(); at += block) {
        const size_t n = std::min(block, text.size() - at);
        if (::write(fd, text.data() + at, n) != ssize_t(n)) { std::perror("write"); return 2; }
    }
    ::close(fd);
    const double seconds = now() - t0;
    FILE* f = std::fopen(out_name.c_str(), "rb");
    bool same = f != nullptr;
    char b2[1 << 16];
    size_t at = 0, k;
    while (same && (k = std::fread(b2, 1, sizeof b2, f)) > 0) {
        same = at + k <= text.size() && std::memcmp(b2, text.data() + at, k) == 0;
        at += k;
    }
    if (f) std::fclose(f);
    std::remove(out_name.c_str());
    if (!same || at != text.size()) {
        std::fprintf(stderr, "%s: the bytes written differ\n", file);
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "draws") == 0) return draws_main(std::strtoull(argv[2], nullptr, 10));
    if (argc == 3 && std::strcmp(argv[1], "output") == 0) return output_main(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "bytes") == 0) return bytes_main(argv[2]);
    std::fprintf(stderr, "usage: limit draws K | limit output FILE | limit bytes FILE\n");
    return 2;
}
