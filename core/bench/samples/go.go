package notes

import (
	"errors"
	"fmt"
	"os"
	"sort"
	"strings"
)

// ErrEmpty is returned for a note without text.
var ErrEmpty = errors.New("empty note")

type Note struct {
	Title string
	Tags  []string
	Words int
}

func Parse(path string) (*Note, error) {
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, fmt.Errorf("reading %s: %w", path, err)
	}
	text := strings.TrimSpace(string(data))
	if text == "" {
		return nil, ErrEmpty
	}
	lines := strings.SplitN(text, "\n", 2)
	n := &Note{Title: strings.TrimPrefix(lines[0], "# ")}
	for _, field := range strings.Fields(text) {
		if strings.HasPrefix(field, "#") && len(field) > 1 {
			n.Tags = append(n.Tags, field[1:])
		}
		n.Words++
	}
	sort.Strings(n.Tags)
	return n, nil
}

func (n *Note) String() string {
	return fmt.Sprintf("%q (%d words, tags %v)", n.Title, n.Words, n.Tags)
}
