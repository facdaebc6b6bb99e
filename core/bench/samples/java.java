package notes;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.*;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** An index of notes by tag. */
public final class NoteIndex implements Iterable<NoteIndex.Note> {
    private static final Pattern TAG = Pattern.compile("(?:^|\\s)#([\\w-]+)");

    public record Note(String title, Set<String> tags, int words) {}

    private final Map<String, List<Note>> byTag = new HashMap<>();

    public static Note read(Path path) throws IOException {
        String text = Files.readString(path);
        String[] lines = text.split("\n", 2);
        Set<String> tags = new TreeSet<>();
        Matcher m = TAG.matcher(text);
        while (m.find()) {
            tags.add(m.group(1));
        }
        int words = lines.length > 1 ? lines[1].trim().split("\\s+").length : 0;
        return new Note(lines[0].replaceFirst("^#\\s*", ""), tags, words);
    }

    public void add(Note note) {
        for (String tag : note.tags()) {
            byTag.computeIfAbsent(tag, k -> new ArrayList<>()).add(note);
        }
    }

    @Override
    public Iterator<Note> iterator() {
        return byTag.values().stream().flatMap(List::stream).distinct().iterator();
    }

    public static void main(String[] args) throws IOException {
        NoteIndex index = new NoteIndex();
        for (String arg : args) {
            index.add(read(Path.of(arg)));
        }
        index.forEach(n -> System.out.printf("%s: %d words%n", n.title(), n.words()));
    }
}
