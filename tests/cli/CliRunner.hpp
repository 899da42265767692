#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hollowmere::test {

// What a run of hollowmere-cli left behind.
struct CliResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the built hollowmere-cli in `workDir` with a small, explicit environment (the sanitizer
// settings of the test itself are passed on).
class CliRunner {
  public:
    explicit CliRunner(std::filesystem::path workDir);

    // Variables of the program's environment; HOME points into the work directory by default.
    std::map<std::string, std::string> environment;

    CliResult run(const std::vector<std::string>& args, const std::string& input = {}) const;
    // The same with standard input and standard output connected to a pseudo-terminal.
    CliResult runOnTerminal(const std::vector<std::string>& args) const;

  private:
    CliResult spawn(const std::vector<std::string>& args, const std::string& input,
                    bool terminal) const;

    std::filesystem::path workDir_;
};

std::string readFile(const std::filesystem::path& path);

// A black picture of `width` x `height` encoded by libvips as the file type of `suffix`.
std::string blackImage(int width, int height, const char* suffix = ".png");

} // namespace hollowmere::test
