/*
 * Holds one statement parameter as a variant of integer, real, text, blob or null. The named
 * factories pick the alternative explicitly, and Statement::bind visits the variant to choose the
 * matching bind call.
 */
#pragma once

#include "core/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace hollowmere {

// A value bound to a statement parameter.
struct SQLValue {
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Storage = std::variant<std::int64_t, double, std::string, Bytes, Null>;

    Storage value;

    static SQLValue integer(std::int64_t v) { return SQLValue{v}; }
    static SQLValue real(double v) { return SQLValue{v}; }
    static SQLValue text(std::string v) { return SQLValue{std::move(v)}; }
    static SQLValue blob(Bytes v) { return SQLValue{std::move(v)}; }
    static SQLValue null() { return SQLValue{Null{}}; }

    // The opt factories turn an absent optional into SQL NULL; for example, optInt(std::nullopt)
    // binds NULL.
    static SQLValue optText(const std::optional<std::string>& v) { return v ? text(*v) : null(); }
    static SQLValue optBlob(const std::optional<Bytes>& v) { return v ? blob(*v) : null(); }
    static SQLValue optInt(const std::optional<std::int64_t>& v) {
        return v ? integer(*v) : null();
    }

    bool operator==(const SQLValue&) const = default;
};

} // namespace hollowmere
