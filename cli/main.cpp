/*
 * Entry point of hollowmere-cli. It sets up translations, declares the subcommands and their
 * options with CLI11, parses the command line, then runs the chosen command on the history
 * directory. The callback of each leaf subcommand, which CLI11 runs during parsing, copies its
 * parsed values into an options struct and stores a lambda in command. main calls that lambda only
 * after parsing succeeded and the data directory is known; the lambdas capture main's locals by
 * reference, which are still alive then. Failures end in report, which prints one line to standard
 * error and returns the ExitStatus as exit code.
 */
#include "cli/CliError.hpp"
#include "cli/Commands.hpp"
#include "cli/DataDirectory.hpp"
#include "cli/ParseErrorText.hpp"
#include "cli/Texts.hpp"

#include <CLI/CLI.hpp>

#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <iostream>

using namespace hollowmere;
using CliTexts::arg;
using CliTexts::tr;
namespace fs = std::filesystem;

namespace {

// Asks the terminal on fd for its size, and uses 80 when the call fails or reports zero columns.
std::size_t terminalColumns(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Everything after a line break would be lost to the one-line rule; keep the first line.
std::string oneLine(std::string message) {
    // Example: "bad\nvalue\n" becomes "bad value": the breaks turn into spaces and the trailing
    // space is dropped, so the whole text stays on one line.
    for (auto& c : message) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    return message;
}

int report(const std::string& message, ExitStatus status) {
    // Flushing standard output first keeps anything already printed ahead of the error when both
    // streams go to the same terminal.
    std::cout.flush();
    std::cerr << "hollowmere-cli: " << oneLine(message) << std::endl;
    // The returned value becomes the process exit status through main.
    return static_cast<int>(status);
}

// The words the help adds around the commands' own texts, in the user's language. Subcommands
// share the formatter and copy the group names and the help flag when they are made, so this
// comes before any of them.
void translateHelp(CLI::App& app) {
    // Labels are keyed by CLI11's English words and by the placeholder names; each is replaced by
    // its translation in the shared formatter.
    const auto formatter = app.get_formatter();
    formatter->label("Usage", tr("Usage"));
    formatter->label("OPTIONS", tr("OPTIONS"));
    formatter->label("SUBCOMMAND", tr("SUBCOMMAND"));
    formatter->label("SUBCOMMANDS", tr("SUBCOMMANDS"));
    formatter->label("Positionals", tr("Positionals"));
    formatter->label("REQUIRED", tr("REQUIRED"));
    formatter->label("Needs", tr("Needs"));
    formatter->label("Excludes", tr("Excludes"));
    formatter->label("Env", tr("Env"));
    // The value placeholders, as the option descriptions name them.
    formatter->label("BYTES", tr("BYTES"));
    formatter->label("CONTINUATION", tr("CONTINUATION"));
    formatter->label("DIR", tr("DIR"));
    formatter->label("FILE", tr("FILE"));
    formatter->label("ID", tr("ID"));
    formatter->label("MODE", tr("MODE"));
    formatter->label("N", tr("N"));
    formatter->label("PATH", tr("PATH"));
    formatter->label("QUERY", tr("QUERY"));
    formatter->label("SECONDS", tr("SECONDS"));
    formatter->label("TEXT", tr("TEXT"));
    app.option_defaults()->group(tr("Options"));
    app.group(tr("Subcommands"));
    app.set_help_flag("-h,--help", tr("Print this help message and exit"));
}

// A subcommand makes its help flag before it takes its parent's name for the option group.
void groupHelpFlags(CLI::App& app) {
    // An empty std::function as filter selects every subcommand. The walk recurses, so nested ones
    // such as cache usage copy from their parent, whose group has already been set.
    for (CLI::App* sub : app.get_subcommands(std::function<bool(CLI::App*)>())) {
        if (CLI::Option* help = sub->get_help_ptr()) {
            help->group(app.get_help_ptr()->get_group());
        }
        groupHelpFlags(*sub);
    }
}

} // namespace

int main(int argc, char** argv) {
    // This must come before the first tr call, so that the texts below are looked up in the bound
    // catalogue.
    CliTexts::setUp();
    CLI::App app{tr("Reads and changes the Hollowmere clipboard history from the shell."),
                 "hollowmere-cli"};
    translateHelp(app);
    // The version text is built by joining string literals, so HOLLOWMERE_VERSION must expand to a
    // string literal.
    app.set_version_flag("--version", "hollowmere-cli " HOLLOWMERE_VERSION,
                         tr("Display program version information and exit"));
    // Exactly one top-level command must be given; a parse without one fails with a ParseError.
    app.require_subcommand(1);
    // Lets a top-level option such as --data be given after the subcommand name.
    app.fallthrough();
    app.footer(tr("Exit status: 0 success, 1 no such entry or the command failed, 2 invalid "
                  "arguments or input, 3 the history cannot be opened or is busy."));

    std::string dataOption;
    // The option pointer is kept so that, after parsing, an empty --data value can be told apart
    // from no --data at all.
    auto* dataFlag =
        app.add_option("--data", dataOption,
                       tr("History directory (default: $XDG_DATA_HOME/Hollowmere, else "
                          "~/.local/share/Hollowmere)"))
            ->type_name("DIR");

    // The chosen command runs after parsing, once the data directory is known.
    std::function<void(const fs::path&, Io&)> command;

    // add
    Commands::AddOptions addOptions;
    // Strings receive the values, and the callback copies into addOptions only those options that
    // were given. A field left alone keeps its default, while an empty argument still counts as
    // given.
    std::string addText, addHTML, addRTF, addImage, addSource;
    std::vector<std::string> addFiles;
    auto* add = app.add_subcommand("add", tr("Add an entry, or move the entry with the same "
                                             "content to the top; prints its id and 'new' or "
                                             "'existing'"));
    auto* textOption =
        add->add_option("text", addText, tr("The text (read from standard input when absent)"))
            ->type_name("TEXT");
    auto* htmlOption = add->add_option("--html", addHTML, tr("HTML form of the text, from FILE"))
                           ->type_name("FILE");
    auto* rtfOption = add->add_option("--rtf", addRTF, tr("Rich-text form of the text, from FILE"))
                          ->type_name("FILE");
    auto* imageOption =
        add->add_option("--image", addImage, tr("Add an image from FILE (stored as PNG)"))
            ->type_name("FILE");
    // expected(1, -1) takes one or more paths after --files.
    auto* filesOption = add->add_option("--files", addFiles, tr("Add copied files and folders"))
                            ->expected(1, -1)
                            ->type_name("PATH");
    auto* keepOption = add->add_flag("--keep-copy", addOptions.keepCopy,
                                     tr("Keep a copy of the files in the history"));
    auto* maxCopyOption = add->add_option("--max-copy-bytes", addOptions.maxCopyBytes,
                                          tr("Largest total size copied by --keep-copy"))
                              ->type_name("BYTES")
                              ->default_val(Commands::defaultMaxCopyBytes);
    auto* sourceOption =
        add->add_option("--source", addSource, tr("Id of the application the content came from"))
            ->type_name("ID");
    add->add_flag("--json", addOptions.json, tr("Print the result as JSON"));
    // These rules make --image, --files and text (with its --html or --rtf forms) exclusive kinds
    // of content. --max-copy-bytes needs --keep-copy, which in turn needs --files.
    imageOption->excludes(textOption, htmlOption, rtfOption, filesOption);
    filesOption->excludes(textOption, htmlOption, rtfOption);
    keepOption->needs(filesOption);
    maxCopyOption->needs(keepOption);
    // Runs during parsing only when add was chosen; it sets command but does not touch the
    // history.
    add->callback([&] {
        if (textOption->count() > 0) {
            addOptions.text = addText;
        }
        if (htmlOption->count() > 0) {
            addOptions.html = addHTML;
        }
        if (rtfOption->count() > 0) {
            addOptions.rtf = addRTF;
        }
        if (imageOption->count() > 0) {
            addOptions.image = addImage;
        }
        for (const auto& file : addFiles) {
            addOptions.files.emplace_back(file);
        }
        if (sourceOption->count() > 0) {
            addOptions.source = addSource;
        }
        command = [&](const fs::path& dir, Io& io) { Commands::add(dir, addOptions, io); };
    });

    // list
    Commands::ListOptions listOptions;
    std::string listAfter;
    auto* list = app.add_subcommand("list", tr("List entries, most recently used first"));
    list->add_option("--limit", listOptions.limit, tr("Entries per page"))
        ->type_name("N")
        ->default_val(Commands::defaultLimit);
    auto* listAfterOption =
        list->add_option("--after", listAfter,
                         tr("Continue after LASTUSED:ID, as printed after the previous page"))
            ->type_name("LASTUSED:ID");
    list->add_flag("--pinned", listOptions.pinned, tr("Pinned entries only"));
    list->add_flag("--json", listOptions.json, tr("One JSON object per line"));
    // As with add, --after reaches listOptions only when given; its LASTUSED:ID text is passed on
    // unparsed.
    list->callback([&] {
        if (listAfterOption->count() > 0) {
            listOptions.after = listAfter;
        }
        command = [&](const fs::path& dir, Io& io) { Commands::list(dir, listOptions, io); };
    });

    // search
    Commands::SearchOptions searchOptions;
    std::string searchAfter;
    auto* search = app.add_subcommand(
        "search", tr("Search like the panel does; a query may start with a type filter (image:)"));
    search->add_option("query", searchOptions.query, tr("What to look for"))
        ->required()
        ->type_name("QUERY");
    // IsMember makes a value outside the four modes a parse error, reported with status usage
    // before any history is opened.
    search->add_option("--mode", searchOptions.mode, tr("fuzzy, words, regex or case"))
        ->type_name("MODE")
        ->check(CLI::IsMember({"fuzzy", "words", "regex", "case"}))
        ->default_val("fuzzy");
    search->add_option("--limit", searchOptions.limit, tr("Entries per page"))
        ->type_name("N")
        ->default_val(Commands::defaultLimit);
    auto* searchAfterOption =
        search
            ->add_option("--after", searchAfter,
                         tr("Continue where the previous page said (its 'more' value)"))
            ->type_name("CONTINUATION");
    search->add_flag("--json", searchOptions.json, tr("One JSON object per line"));
    search->callback([&] {
        if (searchAfterOption->count() > 0) {
            searchOptions.after = searchAfter;
        }
        command = [&](const fs::path& dir, Io& io) { Commands::search(dir, searchOptions, io); };
    });

    // get
    Commands::GetOptions getOptions;
    // The callback turns these into getOptions: --out becomes a path only when given, and the two
    // flags choose the form.
    std::string getOut;
    bool getHTML = false;
    bool getRTF = false;
    auto* get = app.add_subcommand(
        "get", tr("Write an entry's content: its text, an image's bytes or a file entry's paths"));
    get->add_option("id", getOptions.id, tr("Entry id"))->required()->type_name("ID");
    auto* getOutOption = get->add_option("--out", getOut, tr("Write to FILE instead of the output"))
                             ->type_name("FILE");
    auto* getHTMLOption = get->add_flag("--html", getHTML, tr("The HTML form of a text entry"));
    auto* getRTFOption = get->add_flag("--rtf", getRTF, tr("The rich-text form of a text entry"));
    // Only one alternative form can be asked for; with neither flag, the chain below picks the
    // entry's own content.
    getHTMLOption->excludes(getRTFOption);
    get->callback([&] {
        if (getOutOption->count() > 0) {
            getOptions.out = fs::path(getOut);
        }
        getOptions.form = getHTML  ? Commands::GetOptions::Form::html
                          : getRTF ? Commands::GetOptions::Form::rtf
                                   : Commands::GetOptions::Form::content;
        command = [&](const fs::path& dir, Io& io) { Commands::get(dir, getOptions, io); };
    });

    // touch
    std::int64_t touchId = 0;
    auto* touch = app.add_subcommand("touch", tr("Make an entry the most recent one"));
    touch->add_option("id", touchId, tr("Entry id"))->required()->type_name("ID");
    touch->callback(
        [&] { command = [&](const fs::path& dir, Io& io) { Commands::touch(dir, touchId, io); }; });

    // delete
    std::vector<std::int64_t> deleteIds;
    auto* remove = app.add_subcommand("delete", tr("Delete entries"));
    // Ids are parsed as integers, so a non-number fails during parsing and exits with status
    // usage.
    remove->add_option("ids", deleteIds, tr("Entry ids"))
        ->required()
        ->expected(1, -1)
        ->type_name("ID");
    remove->callback([&] {
        command = [&](const fs::path& dir, Io& io) { Commands::remove(dir, deleteIds, io); };
    });

    // clear
    bool clearConfirmed = false;
    bool clearPinned = false;
    auto* clear = app.add_subcommand("clear", tr("Delete every entry but the pinned ones"));
    // --yes is passed on rather than required here; Commands::clear decides what happens without
    // it.
    clear->add_flag("--yes", clearConfirmed, tr("Confirm that everything is to be deleted"));
    clear->add_flag("--include-pinned", clearPinned, tr("Delete pinned entries too"));
    clear->callback([&] {
        command = [&](const fs::path& dir, Io& io) {
            Commands::clear(dir, clearConfirmed, clearPinned, io);
        };
    });

    // pin, unpin
    std::vector<std::int64_t> pinIds;
    auto* pin =
        app.add_subcommand("pin", tr("Pin entries: trimming, cache clearing and clear keep them"));
    pin->add_option("ids", pinIds, tr("Entry ids"))->required()->expected(1, -1)->type_name("ID");
    pin->callback(
        [&] { command = [&](const fs::path& dir, Io& io) { Commands::pin(dir, pinIds, io); }; });
    std::vector<std::int64_t> unpinIds;
    auto* unpin = app.add_subcommand("unpin", tr("Unpin entries"));
    unpin->add_option("ids", unpinIds, tr("Entry ids"))
        ->required()
        ->expected(1, -1)
        ->type_name("ID");
    unpin->callback([&] {
        command = [&](const fs::path& dir, Io& io) { Commands::unpin(dir, unpinIds, io); };
    });

    // trim
    Commands::TrimOptions trimOptions;
    // Plain integers receive the limits, and the callback moves a limit into trimOptions only when
    // its option was given, so an absent limit stays unset.
    std::int64_t trimBytes = 0;
    std::int64_t trimAge = 0;
    auto* trim = app.add_subcommand(
        "trim", tr("Remove the least recently used entries beyond a size or age; the most recent "
                   "entry and pinned entries always stay, and pinned entries do not count toward "
                   "the size"));
    auto* trimBytesOption =
        trim->add_option("--max-bytes", trimBytes, tr("Largest total size"))->type_name("BYTES");
    auto* trimAgeOption =
        trim->add_option("--max-age", trimAge, tr("Remove entries unused for longer (seconds)"))
            ->type_name("SECONDS");
    trim->callback([&] {
        if (trimBytesOption->count() > 0) {
            trimOptions.maxBytes = trimBytes;
        }
        if (trimAgeOption->count() > 0) {
            trimOptions.maxAgeSeconds = trimAge;
        }
        command = [&](const fs::path& dir, Io& io) { Commands::trim(dir, trimOptions, io); };
    });

    // cache usage | cache clear
    auto* cache = app.add_subcommand("cache", tr("Kept file copies and full-size images"));
    // cache alone does nothing: usage or clear must follow it, and only their callbacks set
    // command.
    cache->require_subcommand(1);
    bool usageJSON = false;
    auto* usage = cache->add_subcommand("usage", tr("What the cache holds"));
    usage->add_flag("--json", usageJSON, tr("Print as JSON"));
    usage->callback([&] {
        command = [&](const fs::path& dir, Io& io) { Commands::cacheUsage(dir, usageJSON, io); };
    });
    Commands::CacheClearOptions cacheClearOptions;
    std::int64_t unusedFor = 0;
    std::int64_t largerThan = 0;
    auto* cacheClear = cache->add_subcommand(
        "clear", tr("Drop kept file copies (and with --images full-size images); entries stay"));
    auto* unusedOption =
        cacheClear
            ->add_option("--unused-for", unusedFor, tr("Only entries unused for longer (seconds)"))
            ->type_name("SECONDS");
    auto* largerOption =
        cacheClear->add_option("--larger-than", largerThan, tr("Only cached parts above BYTES"))
            ->type_name("BYTES");
    cacheClear->add_flag("--images", cacheClearOptions.images,
                         tr("Also replace full-size images by low-resolution versions"));
    cacheClear->callback([&] {
        if (unusedOption->count() > 0) {
            cacheClearOptions.unusedForSeconds = unusedFor;
        }
        if (largerOption->count() > 0) {
            cacheClearOptions.largerThanBytes = largerThan;
        }
        command = [&](const fs::path& dir, Io& io) {
            Commands::cacheClear(dir, cacheClearOptions, io);
        };
    });

    // sweep, stats
    auto* sweep = app.add_subcommand(
        "sweep", tr("Remove blob files no entry refers to (best while Hollowmere is not running)"));
    // sweep takes no options; its command gets only the directory and the Io.
    sweep->callback(
        [&] { command = [&](const fs::path& dir, Io& io) { Commands::sweep(dir, io); }; });
    bool statsJSON = false;
    auto* stats = app.add_subcommand("stats", tr("Entries, sizes and the format version"));
    stats->add_flag("--json", statsJSON, tr("Print as JSON"));
    stats->callback([&] {
        command = [&](const fs::path& dir, Io& io) { Commands::stats(dir, statsJSON, io); };
    });

    // Called once every subcommand exists, so each help flag created earlier is moved into its
    // parent's help group.
    groupHelpFlags(app);

    try {
        // On success, the callback of the chosen leaf command has run and set command; a parse
        // failure returns from main below.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests arrive as exceptions; app.exit prints them and returns a
        // success status.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A mistyped command is left over as an extra argument; name it rather than saying
        // that a command is missing.
        const auto extras = app.remaining();
        // Example: "hollowmere-cli lsit" parses no subcommand and leaves "lsit" over, so the
        // message names it instead of saying that a command is required.
        if (app.get_subcommands().empty() && !extras.empty()) {
            return report(arg(tr("unknown command '%1'; run 'hollowmere-cli --help' for the "
                                 "commands"),
                              {extras.front()}),
                          ExitStatus::usage);
        }
        std::string helpCommand = "hollowmere-cli";
        // Follows the first parsed subcommand at each level, so an error in "cache clear
        // --unused-for x" points to "hollowmere-cli cache clear --help".
        for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
            sub = sub->get_subcommands().front();
            helpCommand += " " + sub->get_name();
        }
        // The parser's English message is reworded by parseErrorText before the help hint is
        // added.
        return report(arg(tr("%1; run '%2 --help' for the usage"),
                          {parseErrorText(e.what()), helpCommand}),
                      ExitStatus::usage);
    }

    fs::path directory;
    // count() tells --data "" apart from no --data, since both leave dataOption empty.
    if (dataFlag->count() > 0 && dataOption.empty()) {
        return report(tr("--data needs a directory"), ExitStatus::usage);
    }
    if (!dataOption.empty()) {
        directory = dataOption;
    } else if (auto resolved = DataDirectory::resolve()) {
        directory = *resolved;
    } else {
        return report(tr("cannot find the home directory for the history; pass --data DIR"),
                      ExitStatus::cannotOpen);
    }

    // The flags record whether input and output are terminals. The width is measured only when
    // output is a terminal, and is 0 otherwise.
    Io io{std::cin,
          std::cout,
          std::cerr,
          ::isatty(STDIN_FILENO) == 1,
          ::isatty(STDOUT_FILENO) == 1,
          ::isatty(STDOUT_FILENO) == 1 ? terminalColumns(STDOUT_FILENO) : 0};
    // A CliError carries its own status; any other exception is reported with status failed and
    // its text.
    try {
        command(directory, io);
    } catch (const CliError& error) {
        return report(error.what(), error.status());
    } catch (const std::exception& error) {
        return report(arg(tr("unexpected failure: %1"), {error.what()}), ExitStatus::failed);
    }
    // A write error only shows in the stream state after the flush, so a command that otherwise
    // succeeded still exits with failed.
    std::cout.flush();
    if (!std::cout) {
        return report(tr("cannot write to standard output"), ExitStatus::failed);
    }
    return static_cast<int>(ExitStatus::ok);
}
