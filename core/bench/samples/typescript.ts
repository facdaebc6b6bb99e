import { readFile } from "node:fs/promises";

export interface Note {
  title: string;
  tags: readonly string[];
  words: number;
}

type Index = Map<string, Note[]>;

const TAG = /(^|\s)#([\w-]+)/g;

export async function loadNote(path: string): Promise<Note> {
  const text = await readFile(path, "utf8");
  const [first = "", ...rest] = text.split("\n");
  const tags = [...text.matchAll(TAG)].map((m) => m[2]);
  return {
    title: first.replace(/^#\s*/, ""),
    tags,
    words: rest.join(" ").split(/\s+/).filter(Boolean).length,
  };
}

export class NoteIndex {
  private readonly byTag: Index = new Map();

  add(note: Note): void {
    for (const tag of note.tags) {
      const list = this.byTag.get(tag) ?? [];
      list.push(note);
      this.byTag.set(tag, list);
    }
  }

  find(tag: string, limit = 10): Note[] {
    return (this.byTag.get(tag) ?? []).slice(0, limit);
  }

  get size(): number {
    let n = 0;
    this.byTag.forEach((list) => (n += list.length));
    return n;
  }
}

const index = new NoteIndex();
loadNote("a.md").then((note) => index.add(note)).catch((e: unknown) => console.error(`failed: ${e}`));
