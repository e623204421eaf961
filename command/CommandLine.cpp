#include "command/CommandLine.h"

#include "model/Codes.h"
#include "model/Error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace orvane {

struct CommandLine::Entry {
    CLI::Option* option = nullptr;
    std::string needs;
    Take take;
};

CommandLine::CommandLine(std::string name, const std::string& version, std::string summary, const std::string& usage,
                         const std::string& description, const std::string& footer, std::size_t column)
    : name_(std::move(name)), summary_(std::move(summary)), usage_(usage), description_(description), footer_(footer),
      column_(column), app_(std::make_unique<CLI::App>(usage + "\n" + description, name_))
{
    app_->footer(footer);
    // Unknown options are said in the command's words (parse).
    app_->allow_extras();
    // An option given twice: the last one counts.
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app_->set_help_flag("--help", "show this help");
    app_->set_version_flag("--version", name_ + " " + version, "show the version");
    // Shown in the help like --help and --version: the manual's pages of
    // the commands are written by the commands themselves (the target
    // orvane-docs), and a user may write one for a command of their own
    // build.
    option("--manual-page", "FORMAT", "needs md or rst",
           "print this help as a page of the manual, in\nMyST Markdown (md) or reStructuredText (rst)",
           [this](const std::string& spelling, const std::string& value) {
               if (value == "md")
                   pageAsked_ = PageFormat::markdown;
               else if (value == "rst")
                   pageAsked_ = PageFormat::restructuredText;
               else
                   return spelling + " needs md or rst, not " + value;
               return std::string();
           });
    manualOption_ = entries_.back()->option;
}

CommandLine::~CommandLine() = default;

void CommandLine::flag(const std::string& names, bool& given, const std::string& description)
{
    app_->add_flag(names, given, description);
}

void CommandLine::option(const std::string& names, const std::string& valueName, const std::string& needs,
                         const std::string& description, Take take, bool repeatable)
{
    auto entry = std::make_unique<Entry>();
    Entry* taken = entry.get();
    taken->needs = needs;
    taken->take = std::move(take);
    taken->option = app_->add_option(
        names,
        [this, taken](const CLI::results_t& values) {
            for (const std::string& value : values) {
                const std::string spelling = spellingOf(*taken->option);
                if (value.empty()) throw Error::unlogged(spelling + " " + taken->needs);
                const std::string problem = taken->take(spelling, value);
                if (!problem.empty()) throw Error::unlogged(problem);
            }
            return true;
        },
        description);
    taken->option->type_name(valueName)->expected(1);
    if (repeatable) taken->option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    entries_.push_back(std::move(entry));
}

void CommandLine::option(const std::string& names, const std::string& valueName, const std::string& needs,
                         const std::string& description, std::string& value)
{
    option(names, valueName, needs, description, [&value](const std::string&, const std::string& given) {
        value = given;
        return std::string();
    });
}

void CommandLine::positionals(std::vector<std::string>& values, std::vector<Argument> described)
{
    app_->add_option("arguments", values)->expected(0, -1);
    described_ = std::move(described);
}

const CommandLine::Entry* CommandLine::entryOf(const CLI::Option* option) const
{
    for (const auto& entry : entries_)
        if (entry->option == option) return entry.get();
    return nullptr;
}

// The name by which the command line gave option the last time, before
// "--": "--threads" for "--threads 4" or "--threads=4", "-j" for "-j 4" or
// "-j4".
std::string CommandLine::spellingOf(const CLI::Option& option) const
{
    std::string spelling;
    for (const std::string& argument : arguments_) {
        if (argument == "--") break;
        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            const std::string name = argument.substr(2, argument.find('=') - 2);
            if (option.check_lname(name)) spelling = "--" + name;
        } else if (argument.size() > 1 && argument[0] == '-' && option.check_sname(argument.substr(1, 1))) {
            spelling = argument.substr(0, 2);
        }
    }
    if (!spelling.empty()) return spelling;
    return option.get_snames().empty() ? "--" + option.get_lnames().front() : "-" + option.get_snames().front();
}

std::optional<int> CommandLine::parse(int argc, char** argv)
{
    arguments_.assign(argv + 1, argv + argc);
    try {
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        pageAsked_.reset();
        std::fputs(help().c_str(), stdout);
        return exitNormal;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return exitNormal;
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // An option without its value: the value would have been the next
        // argument, so the option is the last one ("-j", or the last of
        // "-qj").
        const std::string last = arguments_.empty() ? std::string() : arguments_.back();
        const std::string name = last.compare(0, 2, "--") == 0 ? last : "-" + last.substr(last.size() - 1);
        if (const Entry* entry = entryOf(app_->get_option_no_throw(name)))
            return usageError(name + " " + entry->needs);
        return usageError(mismatch.what());
    } catch (const CLI::ParseError& mistake) {
        return usageError(mistake.what());
    } catch (const Error& wrong) {
        return usageError(wrong.message());
    }
    for (const std::string& extra : app_->remaining()) {
        if (extra == "--") continue;
        if (extra.size() > 1 && extra[0] == '-') return usageError("unknown option " + extra);
        return usageError("unexpected argument " + extra);
    }
    if (pageAsked_) {
        std::fputs(manualPage(*pageAsked_).c_str(), stdout);
        return exitNormal;
    }
    return std::nullopt;
}

bool CommandLine::given(const std::string& name) const { return app_->count(name) > 0; }

namespace {

// The names of an option as the help and the manual show them: its short
// names and its first long one, then its value ("-j, --threads N").
std::string labelOf(const CLI::Option& option)
{
    std::string label;
    for (const std::string& name : option.get_snames())
        label += "-" + name + ", ";
    if (!option.get_lnames().empty())
        label += "--" + option.get_lnames().front();
    else
        label.resize(label.size() - 2); // the comma after the last short name
    if (option.get_items_expected_max() > 0 && !option.get_type_name().empty()) label += " " + option.get_type_name();
    return label;
}

// One line of the help: the label from the third column, the description
// from column (on the next line when the label reaches it), its lines
// indented alike.
std::string helpLine(const std::string& label, const std::string& description, std::size_t column)
{
    std::string text = "  " + label;
    if (text.size() + 1 >= column)
        text += "\n" + std::string(column, ' ');
    else
        text += std::string(column - text.size(), ' ');
    for (const char c : description) {
        text += c;
        if (c == '\n') text += std::string(column, ' ');
    }
    return text + '\n';
}

// The paragraphs of a text written for the terminal: separated by empty
// lines, each with its lines joined by spaces.
std::vector<std::string> paragraphsOf(const std::string& text)
{
    std::vector<std::string> paragraphs;
    std::string paragraph;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(' ');
        line = first == std::string::npos ? "" : line.substr(first);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (line.empty()) {
            if (!paragraph.empty()) paragraphs.push_back(paragraph);
            paragraph.clear();
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
        start = end + 1;
    }
    if (!paragraph.empty()) paragraphs.push_back(paragraph);
    return paragraphs;
}

// A text as plain text in the page's markup: every character that could
// start markup escaped with a backslash (CommonMark escapes any ASCII
// punctuation, reStructuredText any character), and a start that could be
// read as a list item or a heading escaped too.
std::string plain(const std::string& text, CommandLine::PageFormat format)
{
    const bool markdown = format == CommandLine::PageFormat::markdown;
    const std::string special = markdown ? "\\`*_[]<>#|{}$~!&" : "\\`*_|";
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool escape = special.find(c) != std::string::npos;
        if (i == 0 && (c == '-' || c == '+' || c == '=' || c == '#' || c == '>' || c == '.' || c == ':')) escape = true;
        // "1. " or "1) " at the start: an item of a numbered list.
        if (std::isdigit(static_cast<unsigned char>(c)) &&
            escaped.find_first_not_of("0123456789") == std::string::npos && i + 1 < text.size() &&
            (text[i + 1] == '.' || text[i + 1] == ')')) {
            escaped += c;
            escaped += '\\';
            continue;
        }
        if (escape) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string capitalized(std::string text)
{
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

std::vector<const CLI::Option*> CommandLine::optionsShown() const
{
    const CLI::Option* helpFlag = app_->get_help_ptr();
    const CLI::Option* versionFlag = app_->get_version_ptr();
    std::vector<const CLI::Option*> shown;
    for (const CLI::Option* option : app_->get_options())
        if (option->nonpositional() && option != helpFlag && option != versionFlag && option != manualOption_)
            shown.push_back(option);
    shown.push_back(helpFlag);
    shown.push_back(versionFlag);
    shown.push_back(manualOption_);
    return shown;
}

std::string CommandLine::help() const
{
    std::string text = app_->get_description() + "\n";
    if (!described_.empty()) {
        text += "arguments:\n";
        for (const Argument& argument : described_)
            text += helpLine(argument.name, argument.description, column_);
        text += "\n";
    }
    text += "options:\n";
    for (const CLI::Option* option : optionsShown())
        text += helpLine(labelOf(*option), option->get_description(), column_);
    return text + "\n" + app_->get_footer();
}

std::string CommandLine::manualPage(PageFormat format) const
{
    const bool markdown = format == PageFormat::markdown;
    auto heading = [&](const std::string& title, char underline) {
        if (markdown) return std::string(underline == '=' ? "# " : "## ") + title + "\n\n";
        return title + "\n" + std::string(title.size(), underline) + "\n\n";
    };
    auto paragraphs = [&](const std::string& text, const std::string& indent) {
        std::string written;
        for (const std::string& paragraph : paragraphsOf(text))
            written += indent + plain(paragraph, format) + "\n\n";
        return written;
    };
    // A described item: an option or an argument, with the program's
    // options' directive, so that Sphinx lists it and man pages show it.
    auto item = [&](const std::string& label, const std::string& description) {
        if (markdown) return "```{option} " + label + "\n" + paragraphs(description, "") + "```\n\n";
        return ".. option:: " + label + "\n\n" + paragraphs(description, "   ");
    };

    std::string page = heading(name_, '=');
    // The summary under the title in the HTML; a man page has it in its
    // NAME line.
    if (markdown)
        page += "```{only} html\n" + paragraphs(summary_, "") + "```\n\n";
    else
        page += ".. only:: html\n\n" + paragraphs(summary_, "   ");
    page += markdown ? "```{program} " + name_ + "\n```\n\n" : ".. program:: " + name_ + "\n\n";

    page += heading("Synopsis", '-');
    page += markdown ? "```none\n" : "::\n\n";
    std::size_t start = 0;
    while (start < usage_.size()) {
        std::size_t end = usage_.find('\n', start);
        if (end == std::string::npos) end = usage_.size();
        std::string line = usage_.substr(start, end - start);
        if (line.rfind("usage:", 0) == 0) line.erase(0, 6);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) page += (markdown ? "" : "   ") + line.substr(first) + "\n";
        start = end + 1;
    }
    page += markdown ? "```\n\n" : "\n";

    page += heading("Description", '-');
    page += paragraphs(description_, "");
    if (!described_.empty()) {
        page += heading("Arguments", '-');
        for (const Argument& argument : described_)
            page += item(argument.name, argument.description);
    }
    page += heading("Options", '-');
    for (const CLI::Option* option : optionsShown())
        page += item(labelOf(*option), option->get_description());

    page += heading("Exit status", '-');
    std::string statuses = footer_;
    if (statuses.rfind("exit status:", 0) == 0) statuses.erase(0, 12);
    page += paragraphs(capitalized(statuses.substr(std::min(statuses.find_first_not_of(' '), statuses.size()))), "");
    // One newline at the end.
    while (page.size() > 1 && page[page.size() - 1] == '\n' && page[page.size() - 2] == '\n')
        page.pop_back();
    return page;
}

Command CommandLine::command() const { return Command(name_, help()); }

} // namespace orvane
