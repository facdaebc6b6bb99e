// Destinations as Markdown writes them into links and images. A destination
// a CommonMark reader already takes whole and unchanged is written as it is;
// otherwise only the characters that would end or alter it are
// percent-encoded. The parser keeps "%XX" as written, so readers that
// percent-decode (the index's link targets, the preview's image paths) get
// the original back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::markdown {

enum class DestinationKind {
    Url,  // "%" already starts an escape and is kept
    Path, // a file path, where "%" is a literal character and is encoded too
};

// The text between "(" and ")" of an inline link or image: no space,
// control or angle bracket, parentheses only when balanced, no backslash
// that would escape what follows.
std::string write_destination(std::string_view destination, DestinationKind kind);

// The text between "<" and ">" of an autolink: no space, control or angle
// bracket.
std::string write_autolink(std::string_view url);

// The length of what follows an inline link's or image's text when it is
// the parser's "(destination title)", each part optional: from the "(" that
// starts `text` to its ")" inclusive. None when the parser reads no link
// there ("[a](my notes.md)" is text: a destination holds no blank).
std::optional<std::size_t> inline_link_tail_length(std::string_view text);

// The length of the URI autolink "<scheme:...>" that starts `text`, angle
// brackets included; none where the parser reads none ("<https://a b>" and
// "<a href=...>" are not).
std::optional<std::size_t> uri_autolink_length(std::string_view text);

// A destination (or title) as written in the source, read as the parser
// reads it: backslash escapes and character references resolved, "%XX"
// kept ("a\_b&#46;md" reads "a_b.md").
std::string read_written(std::string_view written);

// Where in `written` the parser's reading (read_written) first holds the
// character `c`: the escape, reference or character that gives it; none
// when the reading holds no `c` ("&#35;" and "\#" give a "#").
std::optional<std::size_t> find_read_character(std::string_view written, char c);

// A destination read back as the path or address it names: "%XX" escapes
// decoded, other text kept; bytes that then do not form UTF-8 become U+FFFD.
std::string read_destination(std::string_view destination);

// The file a link or image destination names, read back (read_destination).
struct FilePath {
    std::string path;
    bool file_url = false; // from a "file:" URL, else a path as written
    bool operator==(const FilePath&) const = default;
};
// A relative or absolute path (no scheme, not "//"), or the absolute path of
// a "file:" URL with no host or "localhost"; none for other destinations
// (another scheme, "//" and hosts are addresses elsewhere) and an empty one.
std::optional<FilePath> file_path(std::string_view destination);

} // namespace quillet::markdown
