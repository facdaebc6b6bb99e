using System;
using System.Collections.Generic;
using System.Linq;

namespace Notes.Storage
{
    /// <summary>A note with a title and tags.</summary>
    public sealed record Note(string Title, IReadOnlyList<string> Tags);

    public class NoteIndex : IDisposable
    {
        private readonly Dictionary<string, List<Note>> _byTag = new();
        private bool _disposed;

        public int Count => _byTag.Values.Sum(list => list.Count);

        public void Add(Note note)
        {
            foreach (var tag in note.Tags)
            {
                if (!_byTag.TryGetValue(tag, out var list))
                {
                    list = new List<Note>();
                    _byTag[tag] = list;
                }
                list.Add(note);
            }
        }

        public IEnumerable<Note> Find(string tag, int limit = 10) =>
            _byTag.TryGetValue(tag, out var list) ? list.Take(limit) : Enumerable.Empty<Note>();

        public async Task<int> SaveAsync(string path)
        {
            await File.WriteAllTextAsync(path, $"{Count} notes, {_byTag.Count} tags");
            return Count;
        }

        public void Dispose()
        {
            _disposed = true; // nothing else to release
            GC.SuppressFinalize(this);
        }
    }
}
