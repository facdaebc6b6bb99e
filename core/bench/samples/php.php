<?php
declare(strict_types=1);

namespace Notes;

/** A note read from a Markdown file. */
final class Note
{
    public function __construct(
        public readonly string $title,
        public readonly array $tags,
        public readonly int $words,
    ) {}

    public static function read(string $path): self
    {
        $text = file_get_contents($path);
        if ($text === false) {
            throw new \RuntimeException("cannot read {$path}");
        }
        $lines = explode("\n", $text);
        preg_match_all('/(?:^|\s)#([\w-]+)/', $text, $matches);
        $words = str_word_count(implode(' ', array_slice($lines, 1)));
        return new self(ltrim($lines[0] ?? '', '# '), array_unique($matches[1]), $words);
    }
}

class NoteIndex implements \Countable
{
    private array $byTag = [];

    public function add(Note $note): void
    {
        foreach ($note->tags as $tag) {
            $this->byTag[$tag][] = $note;
        }
    }

    public function count(): int
    {
        return array_sum(array_map('count', $this->byTag));
    }
}

$index = new NoteIndex();
foreach (glob(__DIR__ . '/*.md') ?: [] as $path) {
    $index->add(Note::read($path));
}
echo count($index), " entries\n";
