#pragma once

#include <exception>
#include <string>

namespace hollowmere {

// The one error of the history store and the search engine: SQLite's result code and text,
// or code -1 for the store's own content errors.
class SQLiteError : public std::exception {
public:
    SQLiteError(int code, std::string message)
        : code(code), message(std::move(message)),
          description_("SQLite error " + std::to_string(code) + ": " + this->message) {}

    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    int code;
    std::string message;

private:
    std::string description_;
};

} // namespace hollowmere
