// hollowmere-cli in the user's language: German where the German translation applies, English
// where no translation exists for the language asked for.
#include "tests/cli/CliRunner.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

// gettext reads LANGUAGE only under a locale other than C, so the German locale must exist.
bool germanLocaleInstalled() {
    // The current name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next call; restoring it afterwards leaves the test process's locale
    // unchanged.
    const std::string previous = std::setlocale(LC_MESSAGES, nullptr);
    const bool installed = std::setlocale(LC_MESSAGES, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_MESSAGES, previous.c_str());
    return installed;
}

class CliTranslationTest : public ::testing::Test {
  protected:
    // A missing locale skips the test rather than failing it; otherwise LC_ALL and LANGUAGE are
    // set only for the child's environment, never for the test process.
    void SetUp() override {
        if (!germanLocaleInstalled())
            GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps)";
        cli.environment["LC_ALL"] = "de_DE.UTF-8";
        cli.environment["LANGUAGE"] = "de";
    }

    // The --data option is put first so that every history this fixture touches lives in the
    // temporary directory; tests call cli.run directly where no history is involved.
    CliResult run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--data", data.string()});
        return cli.run(args, input);
    }

    // temp is declared first, so it is constructed before data and cli, which both take their
    // paths from it.
    test::TempDir temp;
    fs::path data = temp / "data";
    test::CliRunner cli{temp.path()};
};

TEST_F(CliTranslationTest, MessagesHelpAndPluralsAreGerman) {
    const CliResult unknown = cli.run({"frobnicate"});
    // An unknown command exits with status 2, the same status the refused arguments below get.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "hollowmere-cli: unbekannter Befehl 'frobnicate'; 'hollowmere-cli "
                           "--help' zeigt die Befehle\n");

    const CliResult help = cli.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Liest und ändert den Verlauf der Zwischenablage"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("Einträge auflisten, zuletzt verwendete zuerst"), std::string::npos)
        << help.out;

    // The help's own words too, in a command's help as well as the program's.
    struct HelpCase {
        std::vector<std::string> args;
        std::vector<std::string> german;
    };
    const HelpCase helps[] = {
        {{"--help"},
         {"Aufruf: hollowmere-cli [OPTIONEN] BEFEHL\n", "\nOptionen:\n", "\nBefehle:\n",
          "Diese Hilfe ausgeben und beenden", "--data VERZEICHNIS"}},
        {{"add", "--help"},
         {"Aufruf: hollowmere-cli add [OPTIONEN] [text]\n", "\nArgumente:\n", "\nOptionen:\n",
          "--html DATEI Schließt aus: --image --files", "--keep-copy Braucht: --files",
          "Diese Hilfe ausgeben und beenden"}},
        {{"cache", "--help"}, {"\nOptionen:\n", "\nBefehle:\n"}},
    };
    // Each help text must contain all of its German phrases and none of the English words the
    // argument parser would use by default.
    for (const HelpCase& c : helps) {
        const CliResult shown = cli.run(c.args);
        EXPECT_EQ(shown.status, 0) << c.args.front();
        for (const std::string& text : c.german)
            EXPECT_NE(shown.out.find(text), std::string::npos) << text << " in\n" << shown.out;
        for (const char* english : {"Usage", "Options", "Subcommands", "Positionals", "Excludes",
                                    "Needs", "Print this help"})
            EXPECT_EQ(shown.out.find(english), std::string::npos) << english << " in\n" << shown.out;
    }

    // The argument parser's complaints, which it words in English only.
    struct ErrorCase {
        std::vector<std::string> args;
        std::string german;
    };
    const ErrorCase errors[] = {
        {{"list", "extra"}, "unerwartetes Argument: extra"},
        {{"list", "--limit", "abc"}, "'abc' ist kein gültiger Wert für --limit"},
        {{"pin"}, "ids ist erforderlich"},
        {{"add", "--keep-copy", "x"}, "--keep-copy braucht --files"},
        {{"add", "--html"}, "--html braucht einen Wert"},
        {{"add", "--html", "a", "--image", "b"},
         "--html kann nicht zusammen mit --image verwendet werden"},
        {{"search", "--mode", "xyz", "foo"},
         "--mode erwartet eines von fuzzy, words, regex, case, nicht 'xyz'"},
    };
    for (const ErrorCase& c : errors) {
        const CliResult refused = run(c.args);
        EXPECT_EQ(refused.status, 2) << c.german;
        // Only the start of the message is compared, up to the "; " that joins the complaint to
        // the hint that follows.
        EXPECT_EQ(refused.err.find("hollowmere-cli: " + c.german + "; "), 0U) << refused.err;
    }

    // Listing before anything was added finds no history in the data directory and exits with
    // status 3.
    const CliResult missing = run({"list"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err.rfind("hollowmere-cli: kein Verlauf in ", 0), 0U) << missing.err;

    // The same message in its singular and plural forms.
    EXPECT_EQ(run({"add", "eins"}).out, "1 neu\n");
    EXPECT_EQ(run({"add", "zwei"}).out, "2 neu\n");
    EXPECT_EQ(run({"add", "drei"}).out, "3 neu\n");
    EXPECT_EQ(run({"delete", "1"}).out, "1 Eintrag gelöscht\n");
    EXPECT_EQ(run({"delete", "2", "3"}).out, "2 Einträge gelöscht\n");

    // Labels of another length still line their values up.
    ASSERT_EQ(run({"add", "vier"}).status, 0);
    // "Dateikopien" is 11 characters and "Bilder" 6, so padding of 2 and 7 spaces starts both
    // values at column 14.
    const CliResult usage = run({"cache", "usage"});
    EXPECT_EQ(usage.out, "Dateikopien  0 Einträge, 0 B\n"
                         "Bilder       0 Einträge, 0 B\n");
}

TEST_F(CliTranslationTest, ALanguageWithoutTranslationGetsEnglish) {
    // LC_ALL stays German, but no French catalogue exists, so the untranslated English text is
    // expected.
    cli.environment["LANGUAGE"] = "fr";
    const CliResult unknown = cli.run({"frobnicate"});
    EXPECT_EQ(unknown.err, "hollowmere-cli: unknown command 'frobnicate'; run 'hollowmere-cli "
                           "--help' for the commands\n");
    EXPECT_EQ(run({"add", "one"}).out, "1 new\n");
    // An English argument error carries the command's own help hint after the "; ".
    EXPECT_EQ(run({"list", "extra"}).err,
              "hollowmere-cli: unexpected argument: extra; run 'hollowmere-cli list --help' for "
              "the usage\n");
}

} // namespace
} // namespace hollowmere
