#pragma once

#include "command/Command.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace orvane {

// The command line of a command, declared with CLI11: the options with
// their descriptions, from which --help is written, and what the value of
// each needs. The mistakes are said in the command's own words ("-C needs a
// directory", "unknown option -x"), followed by the usage, with exitUsage.
class CommandLine {
  public:
    // What takes the value of an option: it stores it, or returns what is
    // wrong with it. spelling is the name the command line used ("-j" or
    // "--threads").
    using Take = std::function<std::string(const std::string& spelling, const std::string& value)>;

    // An argument that is no option, as the help and the manual describe
    // it: its name in the usage ("DEMAND") and what it is.
    struct Argument {
        std::string name;
        std::string description;
    };

    // The formats of the command's page of the manual: MyST Markdown and
    // reStructuredText, as Sphinx reads them.
    enum class PageFormat { markdown, restructuredText };

    // summary: what the command does, in one line (the manual's title
    // line); usage: the usage lines ("usage: NAME ...", then lines that
    // start with spaces); description: what the command does, paragraphs
    // separated by an empty line; footer: the exit statuses ("exit status:
    // ..."); column: where the descriptions of the options start in the
    // help.
    CommandLine(std::string name, const std::string& version, std::string summary, const std::string& usage,
                const std::string& description, const std::string& footer, std::size_t column);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // A flag, true when given. names: "-q,--quiet"; the help shows the
    // short names and the first long one.
    void flag(const std::string& names, bool& given, const std::string& description);
    // An option with a value, shown as "NAMES VALUE" in the help. A missing
    // or empty value is "SPELLING needs" (e.g. "-C needs a directory"); any
    // other value goes to take. Given more than once, the last one counts,
    // unless repeatable: then take has each in turn.
    void option(const std::string& names, const std::string& valueName, const std::string& needs,
                const std::string& description, Take take, bool repeatable = false);
    // An option whose value is a text, kept in value.
    void option(const std::string& names, const std::string& valueName, const std::string& needs,
                const std::string& description, std::string& value);
    // The arguments that are no option, in their order; without them an
    // argument that is no option is "unexpected argument X". described: the
    // arguments the help and the manual describe.
    void positionals(std::vector<std::string>& values, std::vector<Argument> described = {});

    // Reads the command line. The exit status when the command ends here
    // (--help, --version and --manual-page: exitNormal, with the text on
    // stdout; a wrong command line: exitUsage, said on stderr); nothing
    // when it goes on.
    std::optional<int> parse(int argc, char** argv);

    // Whether the option named (one of its names) was given.
    bool given(const std::string& name) const;
    // The help, as --help shows it.
    std::string help() const;
    // The command's page of the manual, as --manual-page md|rst writes it:
    // the name and summary, the synopsis (the usage lines), the
    // description, the arguments, every option of the help with its value
    // and description, and the exit statuses.
    std::string manualPage(PageFormat format) const;
    // The command with this help as its usage.
    Command command() const;
    int usageError(const std::string& problem) const { return command().usageError(problem); }

  private:
    struct Entry;
    std::string spellingOf(const CLI::Option& option) const;
    const Entry* entryOf(const CLI::Option* option) const;
    // The options in the order of the help: as declared, then --help,
    // --version and --manual-page.
    std::vector<const CLI::Option*> optionsShown() const;

    std::string name_;
    std::string summary_;
    std::string usage_;
    std::string description_;
    std::string footer_;
    std::size_t column_;
    std::vector<Argument> described_;
    std::optional<PageFormat> pageAsked_;
    CLI::Option* manualOption_ = nullptr;
    std::unique_ptr<CLI::App> app_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<std::string> arguments_;
};

} // namespace orvane
