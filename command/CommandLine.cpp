#include "command/CommandLine.h"

#include "model/Codes.h"
#include "model/Error.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <utility>

namespace orvane {

struct CommandLine::Entry {
    CLI::Option* option = nullptr;
    std::string needs;
    Take take;
};

CommandLine::CommandLine(std::string name, const std::string& version, const std::string& usage,
                         const std::string& description, const std::string& footer, std::size_t column)
    : name_(std::move(name)), column_(column), app_(std::make_unique<CLI::App>(usage + "\n" + description, name_))
{
    app_->footer(footer);
    // Unknown options are said in the command's words (parse).
    app_->allow_extras();
    // An option given twice: the last one counts.
    app_->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app_->set_help_flag("--help", "show this help");
    app_->set_version_flag("--version", name_ + " " + version, "show the version");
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

void CommandLine::positionals(std::vector<std::string>& values)
{
    app_->add_option("arguments", values)->expected(0, -1);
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
    return std::nullopt;
}

bool CommandLine::given(const std::string& name) const { return app_->count(name) > 0; }

std::string CommandLine::help() const
{
    std::string text = app_->get_description() + "\noptions:\n";
    auto describe = [&](const CLI::Option* option) {
        std::string label = " ";
        for (const std::string& name : option->get_snames()) label += " -" + name + ",";
        if (!option->get_lnames().empty()) label += " --" + option->get_lnames().front();
        else label.pop_back(); // the comma after the last short name
        if (option->get_items_expected_max() > 0 && !option->get_type_name().empty())
            label += " " + option->get_type_name();
        text += label;
        if (label.size() + 1 >= column_) text += "\n" + std::string(column_, ' ');
        else text += std::string(column_ - label.size(), ' ');
        for (const char c : option->get_description()) {
            text += c;
            if (c == '\n') text += std::string(column_, ' ');
        }
        text += '\n';
    };
    const CLI::Option* helpFlag = app_->get_help_ptr();
    const CLI::Option* versionFlag = app_->get_version_ptr();
    for (const CLI::Option* option : app_->get_options())
        if (option->nonpositional() && option != helpFlag && option != versionFlag) describe(option);
    describe(helpFlag);
    describe(versionFlag);
    return text + "\n" + app_->get_footer();
}

Command CommandLine::command() const { return Command(name_, help()); }

} // namespace orvane
