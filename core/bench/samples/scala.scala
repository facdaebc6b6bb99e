package notes

import scala.io.Source
import scala.util.{Try, Using}

/** A note read from a Markdown file. */
final case class Note(title: String, tags: Set[String], words: Int)

object Note {
  private val Tag = """(?:^|\s)#([\w-]+)""".r

  def read(path: String): Try[Note] =
    Using(Source.fromFile(path, "UTF-8")) { source =>
      val text = source.mkString
      val lines = text.linesIterator.toList
      val tags = Tag.findAllMatchIn(text).map(_.group(1)).toSet
      Note(lines.headOption.map(_.stripPrefix("# ")).getOrElse(""), tags, lines.drop(1).map(_.split("\\s+").length).sum)
    }
}

class NoteIndex {
  private var byTag = Map.empty[String, Vector[Note]]

  def add(note: Note): Unit =
    note.tags.foreach { tag => byTag = byTag.updated(tag, byTag.getOrElse(tag, Vector.empty) :+ note) }

  def find(tag: String, limit: Int = 10): Seq[Note] = byTag.getOrElse(tag, Vector.empty).take(limit)

  def size: Int = byTag.valuesIterator.map(_.size).sum
}

object Main extends App {
  val index = new NoteIndex
  args.foreach { path =>
    Note.read(path).fold(e => Console.err.println(s"skipped $path: ${e.getMessage}"), index.add)
  }
  println(s"${index.size} entries")
}
