package notes

import java.io.File

/** A note read from a Markdown file. */
data class Note(val title: String, val tags: Set<String>, val words: Int) {
    companion object {
        private val TAG = Regex("""(?:^|\s)#([\w-]+)""")

        fun read(file: File): Note {
            val text = file.readText()
            val lines = text.lines()
            val tags = TAG.findAll(text).map { it.groupValues[1] }.toSortedSet()
            return Note(lines.firstOrNull()?.removePrefix("# ") ?: "", tags, lines.drop(1).sumOf { it.split(' ').size })
        }
    }
}

class NoteIndex {
    private val byTag = mutableMapOf<String, MutableList<Note>>()

    operator fun plusAssign(note: Note) {
        note.tags.forEach { tag -> byTag.getOrPut(tag) { mutableListOf() } += note }
    }

    fun find(tag: String, limit: Int = 10): List<Note> = byTag[tag].orEmpty().take(limit)

    val size: Int
        get() = byTag.values.sumOf { it.size }
}

fun main(args: Array<String>) {
    val index = NoteIndex()
    args.map(::File).filter { it.extension == "md" }.forEach { index += Note.read(it) }
    when {
        index.size == 0 -> println("no notes")
        else -> println("${index.size} notes indexed")
    }
}
