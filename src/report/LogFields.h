/*
 * Gives checked access to the members of one JSON object of a log line. Each getter finds its
 * member, tests type and range, and either returns a plain value or throws through the line's
 * TLineRef with the member's path. Object and Element make readers for nested values and lengthen
 * that path as they go down. The readers hold references to the JSON and the file name, so both
 * must outlive them.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "report/LogLines.h"

namespace vornex {

// An event's JSON as the log's reader holds it.
using TLogJson = nlohmann::json;

// The members of one event, each checked for a value that could be and named when it cannot.
class TFields {
public:
    // Anything but an object is refused here, so the other methods can look up members by name
    // without testing for it. A prefix that is not empty ends in a dot.
    TFields(const TLogJson& json, TLineRef line, std::string prefix = "")
        : FJson(json), FLine(line), FPrefix(std::move(prefix))
    {
        if (!json.is_object())
            Refuse(FPrefix.empty() ? "the line" : FPrefix.substr(0, FPrefix.size() - 1), "an object");
    }

    // A null counts as absent, so the optional getters treat it like a missing member.
    bool Has(const char* name) const
    {
        const auto found = FJson.find(name);
        return found != FJson.end() && !found->is_null();
    }

    int64_t Integer(const char* name, int64_t min, int64_t max) const
    {
        const TLogJson& value = Member(name);
        // The parser holds non-negative integers as unsigned, and those are compared as uint64_t:
        // read as int64_t, 18446744073709551615 would become -1 and slip under the maximum.
        const bool fits = value.is_number_integer()
            && (value.is_number_unsigned() ? value.get<uint64_t>() <= static_cast<uint64_t>(max)
                                           : value.get<int64_t>() >= min && value.get<int64_t>() <= max);
        if (!fits)
            Refuse(name, "an integer from " + std::to_string(min) + " to " + std::to_string(max));
        return value.get<int64_t>();
    }

    int Int(const char* name, int min) const { return static_cast<int>(Integer(name, min, INT_MAX)); }

    double Number(const char* name, double min, double max = std::numeric_limits<double>::max()) const
    {
        const TLogJson& value = Member(name);
        // Integers pass too, so a time of 1 need not be written 1.0.
        if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < min
            || value.get<double>() > max)
            Refuse(name,
                   min == -std::numeric_limits<double>::max() ? std::string("a finite number")
                       : max == std::numeric_limits<double>::max()
                       ? "a finite number of " + Figure(min) + " or more"
                       : "a number from " + Figure(min) + " to " + Figure(max));
        return value.get<double>();
    }

    // Only absence is forgiven: a member that is there with a wrong type or range still throws.
    std::optional<double> OptionalNumber(const char* name, double min = -std::numeric_limits<double>::max(),
                                         double max = std::numeric_limits<double>::max()) const
    {
        return Has(name) ? std::optional(Number(name, min, max)) : std::nullopt;
    }

    bool Flag(const char* name) const
    {
        const TLogJson& value = Member(name);
        if (!value.is_boolean())
            Refuse(name, "true or false");
        return value.get<bool>();
    }

    std::optional<bool> OptionalFlag(const char* name) const
    {
        return Has(name) ? std::optional(Flag(name)) : std::nullopt;
    }

    std::string Text(const char* name) const
    {
        const TLogJson& value = Member(name);
        if (!value.is_string())
            Refuse(name, "a string");
        return value.get<std::string>();
    }

    std::string OptionalText(const char* name) const { return Has(name) ? Text(name) : ""; }

    TFields Object(const char* name) const { return {Member(name), FLine, FPrefix + name + "."}; }
    const TLogJson& Json() const { return FJson; }

    const TLogJson& Array(const char* name) const
    {
        const TLogJson& value = Member(name);
        if (!value.is_array())
            Refuse(name, "an array");
        return value;
    }

    // An element of an array member, as a member of its own.
    TFields Element(const char* array, size_t index, const TLogJson& json) const
    {
        return {json, FLine, FPrefix + array + "[" + std::to_string(index) + "]."};
    }

    // Adds the file and line but not the prefix, so the caller's text has to name the member
    // itself.
    [[noreturn]] void Fail(const std::string& what) const { FLine.Fail(what); }

private:
    // A null member is returned as found; the type test of the getter then refuses it.
    const TLogJson& Member(const char* name) const
    {
        const auto found = FJson.find(name);
        if (found == FJson.end())
            Fail("\"" + FPrefix + name + "\" is missing");
        return *found;
    }

    static std::string Figure(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    [[noreturn]] void Refuse(const std::string& name, const std::string& wanted) const
    {
        // The lookup is guarded because indexing a const object by a missing key is undefined;
        // without the member, the whole object is quoted.
        std::string value = FJson.contains(name) ? FJson[name].dump() : FJson.dump();
        if (value.size() > 40)
            value = value.substr(0, 40) + "...";
        Fail("\"" + FPrefix + name + "\" must be " + wanted + ", not " + value);
    }

    const TLogJson& FJson;
    TLineRef FLine;
    std::string FPrefix;
};

} // namespace vornex
