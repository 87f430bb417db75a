# A map of 100000 biallelic markers on 22 autosomes, HapMap-like lengths scaled to 3500 cM in all,
# evenly spaced on each chromosome, base pairs in proportion along its physical length, each
# marker's allele frequencies from a fixed linear congruential sequence (minor allele 0.05 to 0.5).
BEGIN {
    split("278 263 224 214 209 194 187 170 168 172 160 168 128 118 128 134 129 123 109 112 66 75", cm, " ")
    split("249 243 198 191 181 171 159 146 141 136 135 134 115 107 103 90 81 78 59 63 48 51", mb, " ")
    total = 0
    for (c = 1; c <= 22; c++) total += cm[c]
    markers = 100000; placed = 0; x = 12345
    for (c = 1; c <= 22; c++) {
        len = cm[c] * 3500 / total
        n = c < 22 ? int(markers * cm[c] / total + 0.5) : markers - placed
        placed += n
        for (i = 0; i < n; i++) {
            x = (x * 1103515245 + 12345) % 2147483648
            p = 0.05 + 0.45 * x / 2147483648
            printf "%d rs%d_%d %.6f %d - - %.4f,%.4f\n", c, c, i + 1, len * i / (n - 1), 1 + int(mb[c] * 1e6 * i / n), p, 1 - p
        }
    }
}
