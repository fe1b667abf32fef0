/*
 * Lays out CLI11 help for Russian text. displayWidth counts UTF-8 characters rather than bytes,
 * wrap breaks each line of the input at allowed spaces, and helpRow pads a name to the description
 * column and wraps the description under it. HelpFormatter overrides CLI11's Formatter hooks to
 * route option rows, subcommand rows, descriptions, footers and usage lines through these helpers.
 * It also sets Russian labels and uses the usage lines stored per verb by setUsage.
 */
#include "HelpFormatter.h"

#include <vector>

namespace quorvex::cli {

// Counts every byte that is not a 10xxxxxx continuation byte: "Ключ" is 8 bytes and 4 columns.
// Every character, wide or combining, counts as one column.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;  // continuation bytes add nothing
    return width;
}

namespace {

using Breakable = bool (*)(std::string_view rest);

bool anySpace(std::string_view) {
    return true;
}

// A usage line may break only before an optional group, an alternative bar or an option, so an
// option never parts from its value.
bool beforeUsageItem(std::string_view rest) {
    return !rest.empty() && (rest.front() == '[' || rest.front() == '|' || rest.front() == '-');
}

// Wraps on the spaces where `breakable(what follows the space)` allows.
std::string wrap(std::string_view text, std::size_t indent, std::size_t width, Breakable breakable) {
    // The room never drops below 20 columns. With width 80 and indent 30 it is 50; with indent 70
    // it is 20, so such lines run past the width.
    const std::size_t room = width > indent + 20 ? width - indent : 20;
    std::string out;
    bool firstLine = true;
    // Each pass takes one input line up to '\n'; its pieces are appended one output line at a
    // time.
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view paragraph = text.substr(0, end);
        do {
            // Every output line after the very first, including one that follows an input line
            // end, starts with a line end and the indent.
            if (!firstLine) out += "\n" + std::string(indent, ' ');
            firstLine = false;
            std::size_t cut = paragraph.size();
            if (displayWidth(paragraph) > room) {
                // The last break that keeps the line within its room; a piece
                // longer than the room stands alone on its line.
                std::size_t columns = 0, lastBreak = std::string_view::npos;
                for (std::size_t i = 0; i < paragraph.size(); ++i) {
                    if ((static_cast<unsigned char>(paragraph[i]) & 0xC0) == 0x80) continue;
                    const bool canBreak = paragraph[i] == ' ' && breakable(paragraph.substr(i + 1));
                    if (canBreak && (columns <= room || lastBreak == std::string_view::npos)) lastBreak = i;
                    if (columns >= room && lastBreak != std::string_view::npos) break;
                    ++columns;
                }
                // No allowed break at all keeps the whole remaining piece on one line.
                cut = lastBreak == std::string_view::npos ? paragraph.size() : lastBreak;
            }
            out += paragraph.substr(0, cut);
            // The spaces at the cut are dropped so the next line starts on a word.
            paragraph.remove_prefix(cut);
            while (!paragraph.empty() && paragraph.front() == ' ') paragraph.remove_prefix(1);
        } while (!paragraph.empty());
        // The last input line has no '\n' after it and ends the loop.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

std::string wrapText(std::string_view text, std::size_t indent, std::size_t width) {
    return wrap(text, indent, width, anySpace);
}

std::string wrapUsage(std::string_view usage, std::size_t indent, std::size_t width) {
    return wrap(usage, indent, width, beforeUsageItem);
}

std::string helpRow(std::string_view name, std::string_view description, std::size_t column,
                    std::size_t width) {
    std::string row = "  " + std::string(name);
    if (!description.empty()) {
        const std::size_t used = displayWidth(row);
        // The name needs at least one space before the column. With column 30, a row 29 columns
        // wide gets one space, while a row 30 wide sends the description to the next line,
        // indented 30.
        if (used + 1 > column)
            row += "\n" + std::string(column, ' ');
        else
            row += std::string(column - used, ' ');
        row += wrapText(description, column, width);
    }
    return row + "\n";
}

// Replaces CLI11's English headings with Russian ones and sets the name column the rows align to.
HelpFormatter::HelpFormatter() {
    label("Usage", "Использование");
    label("OPTIONS", "ПАРАМЕТРЫ");
    label("Positionals", "Аргументы");
    label("REQUIRED", "обязательно");
    label("SUBCOMMAND", "КОМАНДА");
    label("SUBCOMMANDS", "КОМАНДЫ");
    label("TEXT", "ТЕКСТ");
    label("Needs", "требует");
    label("Excludes", "исключает");
    label("Env", "переменная");
    column_width(kNameColumn);
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
    return helpRow(make_option_name(option, positional) + make_option_opts(option), make_option_desc(option),
                   get_column_width(), kLineWidth);
}

// The value's name only: whether an option is required or excludes another
// is said by the verb's usage line, and the stock text would be half English.
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    std::string text;
    if (option->get_type_size() != 0 && !option->get_type_name().empty())
        text += " " + get_label(option->get_type_name());
    // An option that takes any number of values gets a trailing " ...".
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
    return text;
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    return helpRow(sub->get_display_name(true), sub->get_description(), get_column_width(), kLineWidth);
}

// Only the description: the stock one appends English notes on required
// options, which no verb uses.
std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string description = app->get_description();
    return description.empty() ? std::string() : wrapText(description, 0, kLineWidth) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : wrapText(footer, 0, kLineWidth) + "\n";
}

// The top-level app, and any verb without a stored usage, keep CLI11's own usage line. Wrapped
// items are indented one past the heading, so they line up under the first item.
std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    auto usage = usages_.find(app->get_name());
    if (app->get_parent() == nullptr || usage == usages_.end()) return CLI::Formatter::make_usage(app, name);
    const std::string head = get_label("Usage") + ": " + name;
    if (usage->second.empty()) return head + "\n";
    return head + " " + wrapUsage(usage->second, displayWidth(head) + 1, kLineWidth) + "\n";
}

}  // namespace quorvex::cli
