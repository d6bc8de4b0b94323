#pragma once

// JSON values of the shapes every reader of stored or received JSON meets
// sooner or later: nested to the depth bound and beyond it, very wide, very
// long. A reader's test places each value inside a text it reads and checks
// that the text is read, or refused as text that is not JSON, as the row says.

#include "common/json_helpers.h"

#include <string>
#include <vector>

struct JsonShape {
    const char* name;
    std::string value;  // one JSON value
    bool withinBound;   // whether a text holding it is read
};

// `depth` arrays around the number 1: nestedJsonArrays(2) is "[[1]]".
inline std::string nestedJsonArrays(int depth) {
    return std::string(size_t(depth), '[') + "1" + std::string(size_t(depth), ']');
}

// `depth` objects around the number 1: nestedJsonObjects(2) is {"a":{"a":1}}.
inline std::string nestedJsonObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(size_t(depth), '}');
}

// The shapes for a place that `enclosing` arrays or objects of the reader's
// text surround (1 for a member of the top-level object).
inline std::vector<JsonShape> jsonShapes(int enclosing) {
    std::string wide = "[";
    for (int i = 0; i < 100000; ++i) wide += i ? ",{\"n\":1}" : "{\"n\":1}";
    wide += "]";
    return {
        {"nested to the bound", nestedJsonArrays(kMaxJsonDepth - enclosing), true},
        {"one level beyond the bound", nestedJsonArrays(kMaxJsonDepth - enclosing + 1), false},
        {"arrays 100,000 deep", nestedJsonArrays(100000), false},
        {"objects 100,000 deep", nestedJsonObjects(100000), false},
        {"100,000 elements wide", wide, true},
        {"a text of 256 KiB", "\"" + std::string(256 << 10, 'x') + "\"", true},
    };
}
