// The floor of a workload: K draws of the exact generator written the straightforward way.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor K\n");
        return 2;
    }
    const unsigned long long k = std::strtoull(argv[1], nullptr, 10);
    int32_t s1 = 1, s2 = 2, s3 = 3;
    double total = 0;
    for (unsigned long long n = 0; n < k; ++n) {
        s1 = 171 * (s1 % 177) - 2 * (s1 / 177);
        s2 = 172 * (s2 % 176) - 35 * (s2 / 176);
        s3 = 170 * (s3 % 178) - 63 * (s3 / 178);
        if (s1 < 0) s1 += 30269;
        if (s2 < 0) s2 += 30307;
        if (s3 < 0) s3 += 30323;
        long double q = (long double)s1 / 30269.0L + (long double)s2 / 30307.0L;
        double s = (double)(q + (long double)s3 / 30323.0L);
        total += s - std::floor(s);
    }
    std::printf("%.17g\n", total);   // keeps the loop from being optimised away
    return 0;
}
