#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace vornex {

using TJson = nlohmann::json;

// An empty object, and a test failure, when the text is not JSON.
inline TJson ParseJson(const std::string& text)
{
    TJson json = TJson::parse(text, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << text;
    return json.is_discarded() ? TJson::object() : json;
}

} // namespace vornex
