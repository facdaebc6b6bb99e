// The inputs of a smart-editing command: which command, the editor's
// settings and the optional hints some commands read.
#pragma once

#include "document/line_ending.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::edit {

struct EditCommand {
    enum class Kind : std::uint8_t {
        continue_list,
        indent,
        outdent,
        toggle_heading,
        toggle_emphasis,
        toggle_strong,
        insert_link,
        insert_code,
        toggle_checkbox,
        insert_image,
        table_next_cell,
        table_prev_cell,
        align_table,
        paste_as_markdown,
    };
    Kind kind = Kind::continue_list;
    std::uint8_t level = 0; // toggle_heading only

    bool operator==(const EditCommand&) const = default;
};

enum class MarkerStyle : std::uint8_t { dash, asterisk, plus };

struct EditSettings {
    bool smart_enabled = true;
    document::LineEnding dominant_ending = document::LineEnding::lf;
    std::uint8_t indent_width = 2;                // spaces of one indent step
    MarkerStyle marker_style = MarkerStyle::dash; // read by no command
};

struct EditHints {
    std::optional<std::string> link_url;
    std::optional<std::string> last_language;
    std::optional<std::string> image_path;
    std::optional<std::string> image_alt;
};

// "\n", "\r\n" or "\r".
constexpr std::string_view line_ending_text(document::LineEnding ending) {
    switch (ending) {
    case document::LineEnding::crlf:
        return "\r\n";
    case document::LineEnding::cr:
        return "\r";
    case document::LineEnding::lf:
        break;
    }
    return "\n";
}

} // namespace quillet::edit
