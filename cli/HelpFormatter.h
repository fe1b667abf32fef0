#pragma once
#include <CLI/CLI.hpp>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace quorvex::cli {

// The help laid out for Russian text: headings in Russian, the description
// column aligned by the characters a terminal shows (the stock formatter pads
// by bytes, and a Cyrillic letter is two), long lines wrapped under their
// column, and each verb's usage line as the verb writes it.
class HelpFormatter : public CLI::Formatter {
public:
    static constexpr std::size_t kLineWidth = 80;
    static constexpr std::size_t kNameColumn = 30;

    HelpFormatter();

    // The line after "Использование: quorvex-cli VERB" in the verb's help.
    void setUsage(const std::string& verb, std::string usage) { usages_[verb] = std::move(usage); }

    std::string make_option(const CLI::Option* option, bool positional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;

private:
    std::map<std::string, std::string> usages_;
};

// How many columns UTF-8 text takes on a terminal: one per character.
std::size_t displayWidth(std::string_view text);

// "  name    description", the description starting at `column` and wrapped at
// `width` on spaces, its later lines indented to `column`; a name that
// reaches the column puts the description on the next line.
std::string helpRow(std::string_view name, std::string_view description, std::size_t column,
                    std::size_t width);

// Text wrapped at `width` on spaces, every line after the first indented by
// `indent` columns; its own line ends are kept.
std::string wrapText(std::string_view text, std::size_t indent, std::size_t width);
// A usage line wrapped likewise, but never between an option and its value:
// only before "[", "|" or an option.
std::string wrapUsage(std::string_view usage, std::size_t indent, std::size_t width);

}  // namespace quorvex::cli
