use std::collections::HashMap;
use std::fmt;

/// Words counted across notes.
#[derive(Debug, Default, Clone)]
pub struct Counter<'a> {
    words: HashMap<&'a str, usize>,
    total: u64,
}

impl<'a> Counter<'a> {
    pub fn new() -> Self {
        Self::default()
    }

    /// Adds every word of `text`.
    pub fn add(&mut self, text: &'a str) -> usize {
        let mut added = 0;
        for word in text.split_whitespace().filter(|w| !w.is_empty()) {
            *self.words.entry(word).or_insert(0) += 1;
            self.total += 1;
            added += 1;
        }
        added
    }

    pub fn top(&self, n: usize) -> Vec<(&'a str, usize)> {
        let mut all: Vec<_> = self.words.iter().map(|(w, c)| (*w, *c)).collect();
        all.sort_by(|a, b| b.1.cmp(&a.1).then(a.0.cmp(b.0)));
        all.truncate(n);
        all
    }
}

impl fmt::Display for Counter<'_> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{} words, {} distinct", self.total, self.words.len())
    }
}

fn main() -> Result<(), Box<dyn std::error::Error>> {
    let text = std::fs::read_to_string("notes.txt")?;
    let mut counter = Counter::new();
    counter.add(&text);
    println!("{counter}");
    for (word, count) in counter.top(5) {
        println!("{word:>12} {count}");
    }
    Ok(())
}
