#include "BashCompletion.h"

#include <algorithm>
#include <vector>

namespace quorvex::cli {
namespace {

// A value name that lists its choices: lower-case words joined by "|".
std::vector<std::string> choicesOf(const std::string& valueName) {
    std::vector<std::string> words;
    std::string word;
    for (char c : valueName + "|") {
        if (c == '|') {
            if (word.empty()) return {};
            words.push_back(word);
            word.clear();
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            word.push_back(c);
        } else {
            return {};
        }
    }
    return words.size() > 1 ? words : std::vector<std::string>{};
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : separator) + w;
    return out;
}

// The completion of the word after one verb's options, sub-commands and operands.
void appendVerb(std::string& out, const Verb& verb) {
    std::vector<std::string> files, texts, names;
    std::map<std::string, std::vector<std::string>> choices;
    for (const auto& option : verb.options) {
        names.push_back(option.name);
        if (option.valueName.empty()) continue;
        if (option.file)
            files.push_back(option.name);
        else if (auto words = choicesOf(option.valueName); !words.empty())
            choices[option.name] = words;
        else
            texts.push_back(option.name);
    }
    names.push_back("--help");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    out += "    " + verb.name + ")\n";
    out += "        case $prev in\n";
    if (!files.empty()) out += "        " + joined(files, " | ") + ") _filedir; return ;;\n";
    for (const auto& [name, words] : choices)
        out += "        " + name + ") COMPREPLY=($(compgen -W '" + joined(words, " ") +
               "' -- \"$cur\")); return ;;\n";
    if (!texts.empty()) out += "        " + joined(texts, " | ") + ") return ;;\n";
    out += "        esac\n";
    out += "        options='" + joined(names, " ") + "'\n";
    if (!verb.subcommands.empty()) {
        std::vector<std::string> words, withFiles;
        for (const auto& sub : verb.subcommands) {
            words.push_back(sub.name);
            if (sub.fileOperand) withFiles.push_back("${words[2]} == " + sub.name);
        }
        out += "        subcommands='" + joined(words, " ") + "'\n";
        if (!withFiles.empty()) out += "        [[ " + joined(withFiles, " || ") + " ]] && files=1\n";
    } else if (verb.fileOperand) {
        out += "        files=1\n";
    }
    out += "        ;;\n";
}

}  // namespace

std::string bashCompletionScript(const std::map<std::string, Verb>& verbs) {
    std::vector<std::string> names;
    for (const auto& [name, verb] : verbs) names.push_back(name);
    std::string out =
        "# bash completion for quorvex-cli; written by the build from the program's own verbs\n"
        "# (quorvex-cli --bash-completion), do not edit.\n"
        "\n"
        "_quorvex_cli() {\n"
        "    local cur prev words cword split\n"
        "    _init_completion -s || return\n"
        "\n"
        "    if [[ $cword -eq 1 ]]; then\n"
        "        COMPREPLY=($(compgen -W '" +
        joined(names, " ") +
        " --help --version' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "\n"
        "    local options= subcommands= files=0\n"
        "    case ${words[1]} in\n";
    for (const auto& [name, verb] : verbs) appendVerb(out, verb);
    out +=
        "    *) return ;;\n"
        "    esac\n"
        "    $split && return\n"
        "\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
        "        return\n"
        "    fi\n"
        "    if [[ $cword -eq 2 && -n $subcommands ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$subcommands\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    [[ $files -eq 1 ]] && _filedir\n"
        "} &&\n"
        "    complete -F _quorvex_cli quorvex-cli\n";
    return out;
}

}  // namespace quorvex::cli
