#pragma once
#include <cstdint>
#include <span>

namespace brevane {

// A decoded element-stream list and the running position of the writer
// that takes values from it. Taking a value past the end yields 0 and marks
// the cursor, so a damaged stream cannot make a writer read foreign memory.
struct ListCursor {
    const int32_t* values = nullptr;
    int32_t count = 0;
    int32_t pos = 0;
    bool overrun = false;
};

inline ListCursor make_cursor(std::span<const int32_t> list) {
    ListCursor c;
    c.values = list.data();
    c.count = static_cast<int32_t>(list.size());
    return c;
}

inline int32_t next_value(ListCursor& c) {
    if (c.pos < c.count) return c.values[c.pos++];
    c.overrun = true;
    return 0;
}

}  // namespace brevane
