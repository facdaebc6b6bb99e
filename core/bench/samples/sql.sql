-- Notes, their tags and links.
CREATE TABLE IF NOT EXISTS notes (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    title TEXT,
    words INTEGER NOT NULL DEFAULT 0,
    modified_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS tags (
    note_id INTEGER NOT NULL REFERENCES notes (id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    PRIMARY KEY (note_id, tag)
);

CREATE INDEX IF NOT EXISTS tags_by_name ON tags (tag);

INSERT INTO notes (path, title, words)
VALUES ('a.md', 'First note', 120), ('b.md', 'Second note', 80)
ON CONFLICT (path) DO UPDATE SET words = excluded.words;

SELECT t.tag, COUNT(*) AS notes, SUM(n.words) AS words
FROM tags AS t
JOIN notes AS n ON n.id = t.note_id
WHERE n.modified_at > DATE('now', '-30 days')
  AND t.tag NOT LIKE 'draft%'
GROUP BY t.tag
HAVING COUNT(*) > 1
ORDER BY words DESC
LIMIT 10;

UPDATE notes SET title = TRIM(title) WHERE title <> TRIM(title);
DELETE FROM notes WHERE words = 0 AND path LIKE '%.tmp';
