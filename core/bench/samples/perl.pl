#!/usr/bin/perl
use strict;
use warnings;
use File::Find;

# Word counts of the notes under a folder, by tag.
my %words_by_tag;
my $root = shift @ARGV // '.';

sub read_note {
    my ($path) = @_;
    open my $fh, '<:encoding(UTF-8)', $path or die "cannot open $path: $!";
    local $/;
    my $text = <$fh>;
    close $fh;
    my ($title) = $text =~ /^#\s*(.*)$/m;
    my @tags = $text =~ /(?:^|\s)#([\w-]+)/g;
    my $words = () = $text =~ /\S+/g;
    return { title => $title // '', tags => \@tags, words => $words };
}

find(
    {
        wanted => sub {
            return unless -f $_ && /\.md$/;
            my $note = read_note($File::Find::name);
            $words_by_tag{$_} += $note->{words} for @{ $note->{tags} };
        },
        no_chdir => 1,
    },
    $root
);

for my $tag (sort { $words_by_tag{$b} <=> $words_by_tag{$a} } keys %words_by_tag) {
    printf "%20s %6d\n", $tag, $words_by_tag{$tag};
}
