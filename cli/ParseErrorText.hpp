#pragma once

#include <string>

namespace hollowmere {

// The argument parser's complaint about a command line, in the user's language. The parser
// words its errors in English only: the forms it uses are recognised and worded again, with the
// option names and values they carry; any other form is passed on as it stands.
std::string parseErrorText(const std::string& english);

} // namespace hollowmere
