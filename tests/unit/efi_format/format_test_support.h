// Renders through the engine into a poisoned buffer and keeps what it stored, so a table
// row can hold the format, its arguments' output and the expected text side by side.
#pragma once

#include "format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pelko::testing {

struct rendered {
    int result;
    std::string text; // the stored bytes before the NUL at the result's position
    bool terminated;  // a NUL stands right behind them
};

template <class... Args>
rendered render(const char* fmt, Args... args) {
    char buf[256];
    std::memset(buf, 0x5a, sizeof buf);
    const int result = pelko::efi::snprintf(buf, sizeof buf, fmt, args...);
    const size_t stored = result >= 0 && result < 256 ? static_cast<size_t>(result) : 255;
    return {result, std::string(buf, stored), buf[stored] == 0};
}

struct row {
    std::string format;
    std::string want;
    rendered got;
};

template <class... Args>
row case_of(std::string want, const char* fmt, Args... args) {
    return {fmt, std::move(want), render(fmt, args...)};
}

// Every row: the text, its length as the result, and the NUL behind it.
inline void expect_rows(const std::initializer_list<row>& rows) {
    for (const row& r : rows) {
        EXPECT_EQ(r.got.text, r.want) << "format '" << r.format << "'";
        EXPECT_EQ(r.got.result, static_cast<int>(r.want.size())) << "format '" << r.format << "'";
        EXPECT_TRUE(r.got.terminated) << "format '" << r.format << "'";
    }
}

} // namespace pelko::testing
