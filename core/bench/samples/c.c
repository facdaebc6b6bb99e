/*
 * Prints the program's arguments on one line with spaces between them, collecting them in a
 * growable byte buffer that main writes out once and then frees.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A growable buffer of bytes. */
typedef struct {
    unsigned char *data;
    size_t len, cap;
} buffer_t;

#define BUFFER_MIN 16

static int buffer_reserve(buffer_t *b, size_t extra) {
    if (b->len + extra <= b->cap) {
        return 0;
    }
    // Doubling keeps reallocations few: with a capacity of 16 and 40 bytes needed, it tries 32,
    // then 64.
    size_t cap = b->cap ? b->cap * 2 : BUFFER_MIN;
    while (cap < b->len + extra) {
        cap *= 2;
    }
    // The result goes into p first, so if realloc fails the buffer still holds its old bytes.
    unsigned char *p = realloc(b->data, cap);
    if (p == NULL) {
        return -1; // out of memory
    }
    b->data = p;
    b->cap = cap;
    return 0;
}

int buffer_append(buffer_t *b, const char *s) {
    const size_t n = strlen(s);
    if (buffer_reserve(b, n) != 0) {
        fprintf(stderr, "cannot grow to %zu bytes\n", b->len + n);
        return -1;
    }
    memcpy(b->data + b->len, s, n);
    b->len += n;
    return (int)n;
}

int main(int argc, char **argv) {
    buffer_t b = {0};
    for (int i = 1; i < argc; ++i) {
        buffer_append(&b, argv[i]);
        buffer_append(&b, i + 1 < argc ? " " : "\n");
    }
    fwrite(b.data, 1, b.len, stdout);
    free(b.data);
    return 0x0;
}
