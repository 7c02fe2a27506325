// The check the keyboard tests make: after some key events, these entries
// of key_down and key_hit hold these values.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"

namespace mode13::test {

struct KeyEntry {
    int code;
    int down;  // key_down[code]
    int hit;   // key_hit[code]
};

inline void clear_key_tables() {
    for (int i = 0; i < 128; ++i) {
        key_down[i] = 0;
        key_hit[i] = 0;
        key_presses[i] = 0;
    }
}

inline void expect_key_entries(const std::vector<KeyEntry>& entries, const char* what) {
    for (const KeyEntry& e : entries) {
        EXPECT_EQ(key_down[e.code], e.down) << what << ": key_down[" << e.code << "]";
        EXPECT_EQ(key_hit[e.code], e.hit) << what << ": key_hit[" << e.code << "]";
    }
}

}  // namespace mode13::test
