#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into DIR/interpreter, DIR/layout and DIR/values:
# the example command files and the standard input of every end-to-end case; every layout
# string of the program with a mix of items; and number words of all the kinds the readers know.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:?usage: seed_corpus.sh DIR}"
mkdir -p "$out/interpreter" "$out/layout" "$out/values"

# Interpreter: command scripts.
for f in "$root"/examples/*.cmd; do
    [ -e "$f" ] && cp "$f" "$out/interpreter/example_$(basename "$f" .cmd)"
done
for f in "$root"/tests/e2e/cases/*.case; do
    name="$(basename "$f" .case)"
    # The stdin and stdin-noeol sections, joined; the last line of a noeol section loses its line end.
    LC_ALL=C awk '
        /^--- / { if (insec && noeol && have) { printf "%s", last } else if (insec && have) { print last }
                  insec = ($2 == "stdin" || $2 == "stdin-noeol"); noeol = ($2 == "stdin-noeol"); have = 0; next }
        insec { if (have) print last; last = $0; have = 1 }
        END { if (insec && have) { if (noeol) printf "%s", last; else print last } }
    ' "$f" > "$out/interpreter/case_$name"
    [ -s "$out/interpreter/case_$name" ] || rm -f "$out/interpreter/case_$name"
done

# Layout: each layout string the program names, then items (see fuzz_layout.cpp for the coding).
items='\x00\x03QTL\x01\x2a\x00\x00\x00\x02\x6e\x86\x1b\xf0\xf9\x21\x09\x40\x00\x02ab\x01\xf9\xff\xff\xff'
items+='\x02\xad\xfa\x5c\x6d\x45\x4a\x93\xc0\x03\x00\x00\xc0\x3f\x02\x00\x00\x00\x00\x00\x00\xe0\x3f'
items+='\x01\x64\x00\x00\x00\x02\x3d\x0a\xd7\xa3\x70\xfd\x58\x40\x00\x0bSimulating \x01\xd2\x04\x00\x00'
items+='\x02\x2d\x43\x1c\xeb\xe2\x36\x3a\xbf\x02\x00\x00\x00\x00\x00\x00\xb0\x3f'
items+='\x02\x00\x00\x00\x00\x00\x00\xf0\x7f\x02\x00\x00\x00\x00\x00\x00\xf8\x7f'
items+='\x02\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x80\x02\x9c\x75\x00\x88\x3c\xe4\x37\x7e'
items+='\x01\x00\x00\x00\x00\x03\x00\x00\xe8\xc0'
texts='\x00\x03abc\x00\x00\x00\x14twenty characters   \x00\x01x'
n=0
grep -rhoE 'write_with_layout\([^,]+, "[^"]*"' "$root/src" | sed -E 's/.*, "//; s/"$//' | LC_ALL=C sort -u |
while IFS= read -r layout; do
    n=$((n + 1))
    printf '%s\n'"$items" "$layout" > "$out/layout/program_$n"
    printf '%s\n'"$texts" "$layout" > "$out/layout/texts_$n"
done
printf '(a,9999(9999(/)))\n\x00\x01a' > "$out/layout/deep_groups"
# Layouts that once hung, exhausted memory or overflowed a count (see test_layout_limits.cpp).
printf '(a,9999(9999(9999x)),a)\n\x00\x01a\x00\x01b' > "$out/layout/found_blank_overflow"
printf '(9999(a,9999(9999x)))\n\x00\x01a\x00\x01b\x00\x01a\x00\x01b' > "$out/layout/found_blank_pile"
printf '(9999(9999(9999(9999(/)))),a)\n\x00\x01a' > "$out/layout/found_endless_walk"
printf '(a,9999(9999(/)),a)\n\x00\x01a\x00\x01b' > "$out/layout/found_huge_plan"
printf '(a,99999%%(999(9999x)),a)\n\x00\x01a\x00\x01b' > "$out/layout/found_plan_disagrees"
printf '(I3.3,A6,F5.1,2X,$)\n\x01\x07\x00\x00\x00\x00\x02ab\x02\x00\x00\x00\x00\x00\x00\xe0\x3f' > "$out/layout/upper_case"

# Values: words the readers take and words they refuse (each padded with blanks to 20 columns).
k=0
for w in '' ' ' 'x' 'X' '.' '-' 'y' 'Y' 'n' 'N' 'xx' '12' '-12' '+7' '12,5' '1 5' '1.5' '1e3' '12x' '--5' \
         '2147483647' '-2147483648' '2147483648' '99999999999999999999' '0.25' '-3' '1e-2' '2.5D1' '.5' \
         '5.' '1,5' '1.2.3' '1e' '1-' 'abc' '1.5x' '1.5-3' '2+1' 'e5' '-0' '-0.0e7' '1e99999999' \
         '1e100000000' '0e999999999' '1e-400' '1e400' '  -  1 . 5 e - 3' 'nan' 'inf' '-inf' ',' '+,' \
         '0.1234567890123456789' '12345678901234567890'; do
    k=$((k + 1))
    printf '%s' "$w" > "$out/values/word_$k"
done
