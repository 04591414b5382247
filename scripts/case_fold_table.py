"""Writes refclr/common/case_fold.h: Unicode simple case folding (status C and S) as ranges.

The mapping of a code point is its full folding when that is one code point, else its lower
case when that is one code point, else itself: for the data of Python's unicodedata this gives
exactly the C and S entries of the case folding table. Run with the interpreter whose Unicode
version the table should follow:  python3.11 scripts/case_fold_table.py > refclr/common/case_fold.h
"""
import sys
import unicodedata


def simple_fold(c):
    ch = chr(c)
    f = ch.casefold()
    if len(f) == 1:
        return ord(f)
    lower = ch.lower()
    return ord(lower) if len(lower) == 1 else c


def ranges():
    out = []  # [lo, hi, step, delta]; step 0 while a range holds one code point
    for c in range(0x110000):
        d = simple_fold(c) - c
        if not d:
            continue
        if out:
            r = out[-1]
            if r[3] == d and ((r[2] in (0, 1) and c == r[1] + 1) or (r[2] in (0, 2) and c == r[1] + 2)):
                r[2] = r[2] or c - r[1]
                r[1] = c
                continue
        out.append([c, c, 0, d])
    return out


def main():
    rows = ranges()
    w = sys.stdout.write
    w('// Unicode simple case folding (the C and S entries of the case folding table, Unicode %s),\n'
      % unicodedata.unidata_version)
    w('// written by scripts/case_fold_table.py; do not edit. Each row maps lo..hi (every code point,\n')
    w('// or every second one from lo) to the code point plus delta.\n')
    w('#ifndef TARVEX_REFCLR_CASE_FOLD_H\n#define TARVEX_REFCLR_CASE_FOLD_H\n\n#include <cstddef>\n#include <cstdint>\n#include <string>\n\n')
    w('namespace tarvex_ref_text {\n\nstruct FoldRange {\n    char32_t lo, hi;\n    uint8_t step;\n    int32_t delta;\n};\n\n')
    w('inline const FoldRange* fold_ranges(std::size_t* n) {\n    static const FoldRange kRanges[] = {\n')
    for lo, hi, step, d in rows:
        w('        {0x%04X, 0x%04X, %d, %d},\n' % (lo, hi, step or 1, d))
    w('    };\n    *n = sizeof kRanges / sizeof kRanges[0];\n    return kRanges;\n}\n\n')
    w('''// The simple case folding of one code point (ASCII answered first).
inline char32_t fold_case(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
    std::size_t n = 0;
    const FoldRange* r = fold_ranges(&n);
    std::size_t lo = 0, hi = n;
    while (lo < hi) {  // the last row whose lo is at most c
        std::size_t mid = (lo + hi) / 2;
        if (r[mid].lo <= c) lo = mid + 1;
        else hi = mid;
    }
    if (!lo) return c;
    const FoldRange& f = r[lo - 1];
    if (c > f.hi || (c - f.lo) % f.step) return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + f.delta);
}

// The text with every code point folded: ASCII text is only lowered. Folding keeps a code point
// inside or outside the Basic Multilingual Plane, so the UTF-16 length is kept; an unpaired
// surrogate stays as it is.
inline std::u16string fold_case(std::u16string t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        char16_t u = t[i];
        if (u < 0x80) {
            if (u >= u'A' && u <= u'Z') t[i] = static_cast<char16_t>(u + 32);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            char32_t f = fold_case(c) - 0x10000;
            t[i] = static_cast<char16_t>(0xD800 + (f >> 10));
            t[i + 1] = static_cast<char16_t>(0xDC00 + (f & 0x3FF));
            ++i;
            continue;
        }
        if (u < 0xD800 || u > 0xDFFF) t[i] = static_cast<char16_t>(fold_case(static_cast<char32_t>(u)));
    }
    return t;
}

}  // namespace tarvex_ref_text

#endif
''')


if __name__ == '__main__':
    main()
