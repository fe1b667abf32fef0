#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "Verb.h"
#include "common/BuildVersion.h"
#include "common/TemporaryFiles.h"
#include "common/TerminationSignals.h"

namespace quorvex::cli {

std::map<std::string, Verb>& verbs() {
    static std::map<std::string, Verb> table;
    return table;
}

VerbRegistration::VerbRegistration(Verb verb) {
    auto name = verb.name;
    verbs().emplace(std::move(name), std::move(verb));
}

std::optional<std::string> Arguments::option(const std::string& name) {
    for (std::size_t i = 0; i + 1 < args_.size(); ++i) {
        if (!used_[i] && args_[i] == name) {
            used_[i] = used_[i + 1] = true;
            return args_[i + 1];
        }
    }
    return std::nullopt;
}

bool Arguments::flag(const std::string& name) {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (!used_[i] && args_[i] == name) {
            used_[i] = true;
            return true;
        }
    }
    return false;
}

std::vector<std::string> Arguments::rest() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (!used_[i]) out.push_back(args_[i]);
    return out;
}

namespace {

constexpr const char* kHelpFlagText = "показать эту справку и выйти";

constexpr const char* kFooter =
    "Коды завершения: 0 — успех; 1 — операция не удалась (сообщение выведено в стандартный поток\n"
    "ошибок); 2 — неверные аргументы; 3 — отменено или отклонено пользователем; 4 — запрос отправлен,\n"
    "но сертификат ещё не выпущен (позже выполните «certificate»).\n"
    "Справка по команде: quorvex-cli КОМАНДА --help";

// The help in Russian: CLI11's headings through its label table, and each
// option's value under the name the verb gives it.
void russianLabels(CLI::App& app) {
    auto formatter = app.get_formatter();
    formatter->label("Usage", "Использование");
    formatter->label("OPTIONS", "ПАРАМЕТРЫ");
    formatter->label("Positionals", "Аргументы");
    formatter->label("REQUIRED", "ОБЯЗАТЕЛЬНО");
    formatter->label("SUBCOMMAND", "КОМАНДА");
    formatter->label("SUBCOMMANDS", "КОМАНДЫ");
    formatter->label("TEXT", "ТЕКСТ");
    formatter->column_width(34);
}

// What one verb was given, collected by the parser.
struct Collected {
    const Verb* verb = nullptr;
    CLI::App* command = nullptr;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> switches;
    std::vector<std::string> operands;
};

void declare(CLI::App& app, const Verb& verb, Collected& into) {
    CLI::App* command = app.add_subcommand(verb.name, verb.summary);
    command->set_help_flag("-h,--help", kHelpFlagText);
    command->group("Команды");
    into.verb = &verb;
    into.command = command;
    if (verb.options.empty() && verb.operands.empty()) {
        // Checked by the verb itself.
        command->allow_extras();
        command->footer("Аргументы: " + verb.usage);
        return;
    }
    for (const auto& option : verb.options) {
        if (option.valueName.empty()) {
            command->add_flag(option.name, into.switches[option.name], option.help);
        } else {
            command->add_option(option.name, into.values[option.name], option.help)
                ->type_name(option.valueName);
        }
    }
    if (!verb.operands.empty()) command->add_option("аргументы", into.operands, verb.operands);
}

// The arguments as the verb reads them: the operands in their order (a
// verb's first operand may name what it does), then "--name value" pairs and
// switches.
std::vector<std::string> argumentsOf(const Collected& c) {
    if (c.verb->options.empty() && c.verb->operands.empty()) return c.command->remaining();
    std::vector<std::string> out = c.operands;
    for (const auto& option : c.verb->options) {
        const CLI::Option* given = c.command->get_option(option.name);
        if (given->count() == 0) continue;
        out.push_back(option.name);
        if (!option.valueName.empty()) out.push_back(c.values.at(option.name));
    }
    return out;
}

// A usage error in Russian on standard error; the parser's own words follow
// for the details it knows (the arguments it could not place).
int usageError(const CLI::ParseError& e, const std::string& verb) {
    const std::string name = e.get_name();
    std::string what;
    if (name == "ExtrasError")
        what = "лишние или неизвестные аргументы";
    else if (name == "ArgumentMismatch")
        what = "параметр без значения или повторённый";
    else if (name == "RequiredError")
        what = "не указана команда";
    else
        what = "неверные аргументы";
    std::cerr << "quorvex-cli: " << what << " (" << e.what() << ")\n"
              << "Справка: quorvex-cli " << (verb.empty() ? "" : verb + " ") << "--help\n";
    return kExitUsage;
}

}  // namespace
}  // namespace quorvex::cli

int main(int argc, char** argv) {
    using namespace quorvex::cli;
    // PINs and passwords pass through this process: no core file, no dumps.
    quorvex::protectProcessMemory();
    // Ctrl+C, SIGTERM and SIGHUP remove the forms and spill files made so far
    // and give the terminal its echo back (a PIN prompt turns it off).
    termios terminal{};
    const bool onTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal) == 0;
    quorvex::TerminationSignals terminationSignals([&terminal, onTerminal] {
        if (onTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &terminal);
    });
    CLI::App app("quorvex-cli — выпуск сертификата ключа электронной подписи УЦ «Острелин» на токене",
                 "quorvex-cli");
    // Inherited by every verb declared below.
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", kHelpFlagText);
    app.set_version_flag("--version", std::string(quorvex::kVersionText),
                         "показать версию программы и выйти");
    app.require_subcommand(1, 1);
    app.footer(kFooter);
    russianLabels(app);
    std::vector<std::unique_ptr<Collected>> collected;
    for (const auto& [name, verb] : verbs()) {
        collected.push_back(std::make_unique<Collected>());
        declare(app, verb, *collected.back());
    }
    if (argc < 2) {
        std::cerr << app.help();
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const auto chosen = app.get_subcommands();
        return usageError(e, chosen.empty() ? std::string() : chosen.front()->get_name());
    }
    int code = kExitUsage;
    for (const auto& c : collected) {
        if (!c->command->parsed()) continue;
        try {
            code = c->verb->run(argumentsOf(*c));
        } catch (const std::exception& e) {
            // A verb's own checks answer bad input; this is the last guard, so
            // that nothing ends the program without its message.
            std::cerr << "Ошибка: " << e.what() << "\n";
            code = kExitFailure;
        }
    }
    quorvex::temporaryFiles::removeAll();
    return code;
}
