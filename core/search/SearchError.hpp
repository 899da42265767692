#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace hollowmere {

// The search engine's own failure. Database errors pass through as SQLiteError.
class SearchError : public std::exception {
  public:
    enum class Code { invalidPattern };

    // The regular expression does not compile; `detail` says why and where, for logs.
    static SearchError invalidPattern(std::string detail = {}) {
        return SearchError(Code::invalidPattern, std::move(detail));
    }

    Code code() const noexcept { return code_; }
    const std::string& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Errors are equal by their code; the detail is only an explanation.
    bool operator==(const SearchError& other) const noexcept { return code_ == other.code_; }

  private:
    SearchError(Code code, std::string detail)
        : code_(code), detail_(std::move(detail)),
          message_(detail_.empty() ? "invalid pattern" : "invalid pattern: " + detail_) {}

    Code code_;
    std::string detail_;
    std::string message_;
};

} // namespace hollowmere

template <> struct std::hash<hollowmere::SearchError> {
    std::size_t operator()(const hollowmere::SearchError& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.code()));
    }
};
