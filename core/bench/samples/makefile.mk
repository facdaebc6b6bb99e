# Build the notes site
PREFIX ?= /usr/local
SOURCES := $(wildcard notes/*.md)
PAGES := $(patsubst notes/%.md,site/%.html,$(SOURCES))
PANDOC = pandoc --standalone --toc

.PHONY: all clean install

all: $(PAGES) site/index.html

site/%.html: notes/%.md templates/page.html | site
	$(PANDOC) --template=templates/page.html -o $@ $<

site/index.html: $(SOURCES)
	@echo "indexing $(words $^) notes"
	./scripts/index.sh $^ > $@

site:
	mkdir -p $@

install: all
	install -d $(DESTDIR)$(PREFIX)/share/notes
	cp -r site/* $(DESTDIR)$(PREFIX)/share/notes/

clean:
	$(RM) -r site

ifeq ($(DEBUG),1)
PANDOC += --verbose
endif
