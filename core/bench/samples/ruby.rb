# frozen_string_literal: true

require "set"

module Notes
  # A note read from a Markdown file.
  class Note
    TAG = /(?:^|\s)#([\w-]+)/.freeze

    attr_reader :title, :tags, :words

    def initialize(text)
      first, *rest = text.lines
      @title = first.to_s.sub(/\A#\s*/, "").strip
      @tags = text.scan(TAG).flatten.to_set
      @words = rest.join.split.size
    end

    def to_s = "#{title} (#{words} words)"
  end

  class Index
    include Enumerable

    def initialize
      @by_tag = Hash.new { |hash, key| hash[key] = [] }
    end

    def <<(note)
      note.tags.each { |tag| @by_tag[tag] << note }
      self
    end

    def each(&block)
      @by_tag.values.flatten.uniq.each(&block)
    end

    def find_tag(tag, limit: 10)
      @by_tag.fetch(tag, []).first(limit)
    end
  end
end

index = Notes::Index.new
Dir.glob("**/*.md").each { |path| index << Notes::Note.new(File.read(path)) }
puts index.map(&:to_s).sort.first(5)
