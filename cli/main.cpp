#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include "BashCompletion.h"
#include "HelpFormatter.h"
#include "ProxyOptions.h"
#include "UsageError.h"
#include "Verb.h"
#include "common/BuildVersion.h"
#include "common/Cancellation.h"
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

constexpr const char* kExitCodes =
    "Коды завершения: 0 — успех; 1 — операция не удалась (сообщение выведено в стандартный поток ошибок); "
    "2 — неверные аргументы; 3 — отменено или отклонено пользователем; 4 — запрос отправлен, но сертификат "
    "ещё не выпущен (позже выполните «certificate»).";

// What one verb was given, collected by the parser.
struct Collected {
    const Verb* verb = nullptr;
    CLI::App* command = nullptr;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> switches;
    std::vector<std::string> operands;
};

void declare(CLI::App& app, HelpFormatter& help, const Verb& verb, Collected& into, bool withOptions) {
    CLI::App* command = app.add_subcommand(verb.name, verb.summary);
    command->set_help_flag("-h,--help", kHelpFlagText);
    command->group("Команды");
    command->footer(kExitCodes);
    help.setUsage(verb.name, verb.usage);
    into.verb = &verb;
    into.command = command;
    if (!withOptions) return;
    if (verb.options.empty() && verb.operands.empty()) {
        // Checked by the verb itself.
        command->allow_extras();
        return;
    }
    for (const auto& option : verb.options) {
        CLI::Option* added =
            option.valueName.empty()
                ? command->add_flag(option.name, into.switches[option.name], option.help)
                      ->disable_flag_override()  // a switch takes no value ("--json=false" too)
                : command->add_option(option.name, into.values[option.name], option.help)
                      ->type_name(option.valueName);
        added->required(option.required);
    }
    for (const auto& option : verb.options)
        if (!option.excludes.empty()) command->get_option(option.name)->excludes(option.excludes);
    if (!verb.operands.empty()) command->add_option("аргументы", into.operands, verb.operands)->type_name("");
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

}  // namespace
}  // namespace quorvex::cli

int main(int argc, char** argv) {
    using namespace quorvex::cli;
    // PINs and passwords pass through this process: no core file, no dumps.
    quorvex::protectProcessMemory();
    // Ctrl+C, SIGTERM, SIGHUP, SIGUSR1 and SIGUSR2 remove the forms and spill files made so far
    // and give the terminal its echo back (a PIN prompt turns it off).
    termios terminal{};
    const bool onTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal) == 0;
    quorvex::TerminationSignals terminationSignals([&terminal, onTerminal] {
        if (onTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &terminal);
    });
    // The build writes the completion script from the verbs; not a user's option, so not in the help.
    if (argc == 2 && std::string_view(argv[1]) == "--bash-completion") {
        std::cout << bashCompletionScript(verbs());
        return kExitOk;
    }
    CLI::App app("quorvex-cli — выпуск сертификата ключа электронной подписи УЦ «Острелин» на токене",
                 "quorvex-cli");
    // Inherited by every verb declared below.
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", kHelpFlagText);
    app.set_version_flag("--version", std::string(quorvex::kVersionText),
                         "показать версию программы и выйти");
    app.require_subcommand(1, 1);
    app.footer(std::string(kExitCodes) + "\nСправка по команде: quorvex-cli КОМАНДА --help");
    auto help = std::make_shared<HelpFormatter>();
    app.formatter(help);  // the verbs declared below share it
    // When the line starts with a verb, only that verb's options are
    // declared: no other verb's take part in reading its line, and declaring
    // them all was most of what the parser cost at every start.
    const bool verbFirst = argc > 1 && verbs().count(argv[1]) > 0;
    std::vector<std::unique_ptr<Collected>> collected;
    for (const auto& [name, verb] : verbs()) {
        collected.push_back(std::make_unique<Collected>());
        declare(app, *help, verb, *collected.back(), !verbFirst || name == argv[1]);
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
        return printUsageError(usageErrorSentence(app, e, std::vector<std::string>(argv + 1, argv + argc)),
                               chosen.empty() ? std::string() : chosen.front()->get_name());
    }
    int code = kExitUsage;
    for (const auto& c : collected) {
        if (!c->command->parsed()) continue;
        try {
            std::vector<std::string> args = argumentsOf(*c);
            // The proxy login is kept for the run before the verb reads anything.
            code = takeProxyLogin(args, c->verb->name);
            if (code == kExitOk) code = c->verb->run(args);
        } catch (const std::exception& e) {
            // A verb's own checks answer bad input; this is the last guard, so
            // that nothing ends the program without its message.
            // The exception's own words are English: for developers only.
            std::cerr << "Ошибка: внутренний сбой программы\n";
            if (const char* debug = std::getenv("QUORVEX_DEBUG"); debug && *debug)
                std::cerr << e.what() << "\n";
            code = kExitFailure;
        }
    }
    // SIGPIPE is ignored: a reader that went away (quorvex-cli ... | head)
    // shows up here as failed output, and output not delivered is no success.
    std::cout.flush();
    if (!std::cout && code == kExitOk) {
        std::cerr << "Не удалось вывести результат: стандартный вывод закрыт.\n";
        code = kExitFailure;
    }
    quorvex::temporaryFiles::removeAll();
    // A signal the run took as a cancel still ends it the signal's way.
    if (quorvex::cancellation::requested()) return 128 + quorvex::cancellation::signal();
    return code;
}
