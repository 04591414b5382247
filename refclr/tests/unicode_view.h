// Test helper: a str view of kind 1, 2 or 4 as the extension hands it over.
#ifndef TARVEX_REFCLR_TESTS_UNICODE_VIEW_H
#define TARVEX_REFCLR_TESTS_UNICODE_VIEW_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interop_abi.h"

// Holds these code points in the kind's unit width; none() is the view of None (length -1).
struct View {
    std::vector<uint8_t> data;
    UnicodeView v{};
    View(int kind, const std::u32string& text) {
        data.resize(text.size() * kind + 4);
        for (size_t i = 0; i < text.size(); ++i) {
            uint32_t cp = text[i];
            std::memcpy(&data[i * kind], &cp, kind);  // little-endian host
        }
        v = UnicodeView{static_cast<int32_t>(text.size()), kind, data.data()};
    }
    static View none() {
        View n(2, U"");
        n.v.length = -1;
        return n;
    }
    const UnicodeView* operator&() const { return &v; }
};

#endif
