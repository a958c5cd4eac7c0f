#pragma once
// A reference-counted string: the value type of copy-on-write string maps.
#include "core/lmRefCounted.h"

#include <string>

class lmRefString : public lmRefCounted {
public:
    lmRefString() = default;
    explicit lmRefString(const std::string& text) : value(text) {}

    std::string value;
};
