/*
 * Checks that CommandLine::parse returns the action of the first option it knows. It must skip
 * Qt's own options such as "-platform xcb", stop looking after "--", and treat near misses like
 * "--toggles" as a plain run.
 */
#include "app/root/CommandLine.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace hollowmere {
namespace {

TEST(CommandLine, TheFirstOwnOptionDecides) {
    using Action = CommandLine::Action;
    const struct {
        std::vector<const char*> args;
        Action expected;
    } cases[] = {
        {{}, Action::run},
        {{"--toggle"}, Action::toggle},
        {{"--settings"}, Action::settings},
        {{"--quit"}, Action::quit},
        {{"-platform", "xcb", "--toggle"}, Action::toggle},
        {{"--quit", "--help"}, Action::quit},
        {{"--", "--toggle"}, Action::run},
        {{"--toggles"}, Action::run},
    };
    for (const auto& c : cases) {
        // The program name goes first as argv[0], as on a real command line, so parse sees only
        // the case's arguments as options.
        std::vector<const char*> argv{"hollowmere"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(CommandLine::parse(static_cast<int>(argv.size()), argv.data()), c.expected)
            << (c.args.empty() ? "(none)" : c.args.front());
    }
}

} // namespace
} // namespace hollowmere
