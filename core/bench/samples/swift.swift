import Foundation

/// A note read from a Markdown file.
struct Note: Hashable, CustomStringConvertible {
    let title: String
    let tags: Set<String>
    let words: Int

    init(text: String) {
        let lines = text.split(separator: "\n", omittingEmptySubsequences: false)
        title = lines.first.map { String($0).replacingOccurrences(of: "# ", with: "") } ?? ""
        tags = Set(text.split(whereSeparator: \.isWhitespace).filter { $0.hasPrefix("#") }.map { String($0.dropFirst()) })
        words = lines.dropFirst().reduce(0) { $0 + $1.split(separator: " ").count }
    }

    var description: String { "\(title) (\(words) words)" }
}

final class NoteIndex {
    private var byTag: [String: [Note]] = [:]

    func add(_ note: Note) {
        for tag in note.tags {
            byTag[tag, default: []].append(note)
        }
    }

    func find(_ tag: String, limit: Int = 10) -> [Note] {
        Array((byTag[tag] ?? []).prefix(limit))
    }
}

let index = NoteIndex()
for path in CommandLine.arguments.dropFirst() {
    guard let text = try? String(contentsOfFile: path, encoding: .utf8) else {
        print("cannot read \(path)")
        continue
    }
    index.add(Note(text: text))
}
