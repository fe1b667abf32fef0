/*
 * Turns a CLI11 parse error into one Russian sentence saying what went wrong, and prints it with
 * the verb's usage and a help hint. usageErrorSentence picks a helper by the error's dynamic type.
 * Each helper inspects what the parser left in root and in the verb it reached, such as leftover
 * arguments, option counts and exclusions, and falls back to a general sentence when nothing
 * specific is found. printUsageError does the printing for both callers and returns kExitUsage.
 */
#include "UsageError.h"

#include <iostream>

#include "HelpFormatter.h"
#include "Verb.h"

namespace quorvex::cli {
namespace {

std::string inQuotes(std::string_view text) {
    return "«" + std::string(text) + "»";
}

// "--name=value" and "-x" as the name the user typed.
std::string optionNameOf(std::string_view argument) {
    // For example, "--thumbprint=AB" gives "--thumbprint"; without '=', the whole argument is the
    // name.
    return std::string(argument.substr(0, argument.find('=')));
}

// A lone "-" is not an option, so it is reported as an extra argument.
bool looksLikeOption(std::string_view argument) {
    return argument.size() > 1 && argument.front() == '-';
}

bool isSwitch(const CLI::Option* option) {
    return option->get_items_expected_max() == 0;
}

// Positionals are skipped, so an operand's name never matches a typed option.
const CLI::Option* optionNamed(const CLI::App* verb, const std::string& name) {
    for (const CLI::Option* option : verb->get_options())
        if (!option->get_positional() && option->check_name(name)) return option;
    return nullptr;
}

// The verb the parser got to, if any.
const CLI::App* chosenVerb(const CLI::App& root) {
    for (const CLI::App* sub : root.get_subcommands())
        if (sub->parsed()) return sub;
    return nullptr;
}

std::string extras(const CLI::App& root, const CLI::App* verb) {
    // What neither the verb nor the tool before it could place.
    std::vector<std::string> left = verb ? verb->remaining() : std::vector<std::string>();
    // When the verb left nothing, the root's leftovers are used, for example arguments given
    // before any verb.
    if (left.empty()) left = root.remaining();
    if (left.empty()) return "лишние аргументы";
    const std::string& first = left.front();
    if (looksLikeOption(first)) {
        const std::string name = optionNameOf(first);
        // A switch given a value reads as an unknown "--name=value".
        if (verb && first.find('=') != std::string::npos) {
            const CLI::Option* option = optionNamed(verb, name);
            if (option && isSwitch(option)) return "параметр " + name + " не принимает значения";
        }
        return "неизвестный параметр " + inQuotes(name);
    }
    // When no verb was reached, a leftover that is not an option is taken as an unknown command
    // name.
    if (!verb) return "неизвестная команда " + inQuotes(first);
    return "лишний аргумент " + inQuotes(first);
}

// Too many or too few values: an option given twice, a switch given a
// value, or an option at the end of the line with nothing after it.
std::string mismatch(const CLI::App* verb, const std::vector<std::string>& args) {
    if (!verb) return "неверные аргументы";
    // A repeated option is checked first, ahead of the value checks below.
    for (const CLI::Option* option : verb->get_options())
        if (!option->get_positional() && option->count() > 1)
            return "параметр " + option->get_name() + " указан больше одного раза";
    for (const std::string& argument : args) {
        if (!looksLikeOption(argument) || argument.find('=') == std::string::npos) continue;
        const CLI::Option* option = optionNamed(verb, optionNameOf(argument));
        if (option && isSwitch(option)) return "параметр " + option->get_name() + " не принимает значения";
    }
    // For example, "sign-hash --thumbprint" with nothing after it names --thumbprint as missing
    // its value.
    if (!args.empty() && looksLikeOption(args.back())) {
        const CLI::Option* option = optionNamed(verb, optionNameOf(args.back()));
        if (option && !isSwitch(option)) return "не указано значение параметра " + option->get_name();
    }
    return "неверное число значений параметра";
}

std::string required(const CLI::App& root, const CLI::App* verb) {
    // With no verb, leftover root arguments mean an unknown verb and go to extras; with none left,
    // no verb was given.
    if (!verb) return root.remaining().empty() ? "не указана команда" : extras(root, nullptr);
    for (const CLI::Option* option : verb->get_options())
        if (option->get_required() && option->count() == 0) return "не указан параметр " + option->get_name();
    return "не указан обязательный параметр";
}

std::string excluded(const CLI::App* verb) {
    if (verb) {
        for (const CLI::Option* option : verb->get_options()) {
            if (option->count() == 0) continue;
            // The first pair of given options that exclude each other is named.
            for (const CLI::Option* other : option->get_excludes())
                if (other->count() > 0)
                    return "параметры " + option->get_name() + " и " + other->get_name() +
                           " нельзя указать вместе";
        }
    }
    return "параметры, которые нельзя указать вместе";
}

}  // namespace

std::string usageErrorSentence(const CLI::App& root, const CLI::ParseError& error,
                               const std::vector<std::string>& args) {
    const CLI::App* verb = chosenVerb(root);
    // Errors of any other type get the general sentence.
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) return extras(root, verb);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) return mismatch(verb, args);
    if (dynamic_cast<const CLI::RequiredError*>(&error)) return required(root, verb);
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) return excluded(verb);
    if (dynamic_cast<const CLI::ConversionError*>(&error) ||
        dynamic_cast<const CLI::ValidationError*>(&error))
        return "неверное значение параметра";
    return "неверные аргументы";
}

int printUsageError(std::string_view sentence, std::string_view verb) {
    std::cerr << "quorvex-cli: " << sentence << "\n";
    const auto found = verbs().find(std::string(verb));
    // The usage line is printed only for a registered verb that has usage text. Continuation lines
    // are wrapped to start after the head's display width.
    if (found != verbs().end() && !found->second.usage.empty()) {
        const std::string head = "Использование: quorvex-cli " + std::string(verb) + " ";
        std::cerr << head << wrapUsage(found->second.usage, displayWidth(head), HelpFormatter::kLineWidth)
                  << "\n";
    }
    // With an empty verb the hint is just "quorvex-cli --help".
    std::cerr << "Справка: quorvex-cli " << verb << (verb.empty() ? "" : " ") << "--help\n";
    return kExitUsage;
}

}  // namespace quorvex::cli

namespace quorvex::cli {

// Prints the general sentence for verbs that find bad arguments in their own handler after
// parsing.
int usageError(std::string_view verb) {
    return printUsageError("неверные аргументы", verb);
}

}  // namespace quorvex::cli
