// The memory a parse holds at its peak, counted by this test program's own
// operator new: a long block must go out in pieces as it is pulled, not be
// held whole as events first.
#include "markdown/parser.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <string>

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void count(void* p, std::int64_t sign) {
    if (p == nullptr) {
        return;
    }
    const std::int64_t now =
        live_bytes.fetch_add(sign * static_cast<std::int64_t>(malloc_usable_size(p))) +
        sign * static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    count(p, 1);
    return p;
}

void operator delete(void* p) noexcept {
    count(p, -1);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using quillet::markdown::Options;
using quillet::markdown::Parser;

std::string repeat_to(std::string head, std::string_view unit, std::size_t bytes) {
    while (head.size() < bytes) {
        head += unit;
    }
    return head;
}

// The most heap the parse of `text` holds at once, all events pulled, over
// what was held before it began.
std::int64_t peak_of_parse(const std::string& text) {
    Options options;
    options.tables = true;
    options.strikethrough = true;
    const std::int64_t base = live_bytes.load();
    peak_bytes.store(base);
    {
        Parser parser(text, options);
        std::size_t sum = 0;
        while (const quillet::markdown::Event* ev = parser.next()) {
            sum += ev->end;
        }
        EXPECT_GT(sum, 0u);
    }
    return peak_bytes.load() - base;
}

TEST(MarkdownMemory, LongBlocksStayUnderTenBytesPerByte) {
    constexpr std::size_t kBytes = std::size_t{2} << 20;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"an unclosed fence of short lines", repeat_to("```\n", "a\n", kBytes)},
        {"an indented code block", repeat_to("", "    code\n", kBytes)},
        {"an HTML block", repeat_to("<div>\n", "<p>x</p>\n", kBytes)},
        {"a table of many rows", repeat_to("| a | b |\n|---|---|\n", "| 1 | 2 |\n", kBytes)},
        {"a paragraph of openers", repeat_to("", "_a ", kBytes)},
        {"a paragraph of openers and closers of another kind", repeat_to("", "*a_ ", kBytes)},
    };
    for (const Case& c : cases) {
        peak_of_parse(c.text); // the thread's spare parse memory, once
        const std::int64_t peak = peak_of_parse(c.text);
        EXPECT_LT(peak, 10 * static_cast<std::int64_t>(c.text.size())) << c.name;
    }
}

} // namespace
