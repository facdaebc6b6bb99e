/*
 * Checks that the interface's records, enums and errors behave as plain values: equality, hashing,
 * copying, default state and printed text. Most tests build two values that differ in one chosen
 * place and expect both == and, where it matters, std::hash to notice, or to agree when the values
 * are equal. Records are also constructed over deliberately dirty memory to show that their
 * defaults are set. The error tests compare exact strings, so any change in wording or escaping
 * shows up here.
 */
#include "api/internal_error.h"
#include "api/types.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <new>
#include <unordered_set>

namespace quillet::api {
namespace {

// Deduces the type, so that each check exercises the std::hash specialisation of the very type it
// passes in.
template <class T> std::size_t hash_of(const T& value) {
    return std::hash<T>{}(value);
}

TEST(ValuesTest, SearchCursorScoresCompareAsFloatingPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FfiSearchCursor with_nan{.score = nan, .rowid = 1};
    // The same object on both sides: equality must compare the scores as doubles, since a
    // comparison of bytes or addresses would call it equal to itself.
    EXPECT_NE(with_nan, with_nan);

    FfiSearchCursor zero{.score = 0.0, .rowid = 7};
    FfiSearchCursor negative_zero{.score = -0.0, .rowid = 7};
    // 0.0 == -0.0 holds, so only the sign bit can show that the two cursors really differ in
    // representation; without that the checks below would prove nothing.
    ASSERT_TRUE(std::signbit(negative_zero.score));
    EXPECT_EQ(zero, negative_zero);
    // Equal values must hash alike, or unordered containers would miss them. Hashing the raw bits
    // would break this, as the two zeros differ in the sign bit.
    EXPECT_EQ(hash_of(zero), hash_of(negative_zero));

    // The -0.0 rule holds wherever the cursor sits.
    FfiSearchPage page{.hits = {}, .next = zero};
    FfiSearchPage page_negative{.hits = {}, .next = negative_zero};
    EXPECT_EQ(page, page_negative);
    EXPECT_EQ(hash_of(page), hash_of(page_negative));
}

// A record declared without an initialiser (as a test's fixture or a
// builder's scratch value often is) holds zeros, not what the memory held.
template <class T> void expect_made_over_garbage(const std::function<void(const T&)>& check) {
    alignas(T) unsigned char storage[sizeof(T)];
    // A non-zero fill makes a member left without an initialiser show up as something other than
    // zero.
    std::memset(storage, 0xAB, sizeof storage);
    // No braces or parentheses after T: this is default initialisation, which leaves a plain
    // member untouched unless the type gives it a default. Writing T{} could zero such members and
    // hide a missing default.
    T* value = ::new (static_cast<void*>(storage)) T;
    check(*value);
    // The storage is a plain array, so nothing else runs the destructor, and members such as
    // vectors need it to release what they own.
    value->~T();
}

TEST(ValuesTest, RecordsStartFromZero) {
    // The type is spelled out because it cannot be deduced from a lambda through the std::function
    // parameter.
    expect_made_over_garbage<FfiTableMarkup>([](const FfiTableMarkup& table) {
        EXPECT_EQ(table.omittedRows, 0u);
        EXPECT_EQ(table.omittedColumns, 0u);
        EXPECT_TRUE(table.rows.empty());
    });
    expect_made_over_garbage<FfiSearchCursor>([](const FfiSearchCursor& cursor) {
        EXPECT_EQ(cursor.score, 0.0);
        EXPECT_EQ(cursor.rowid, 0);
    });
}

TEST(ValuesTest, TaskBoxHasThreeStates) {
    auto item = [](std::optional<bool> checked) {
        return FfiBlockKind{FfiBlockKind::listItem{.ordered = false,
                                                   .marker = "-",
                                                   .indent = 0,
                                                   .checked = checked,
                                                   .list = 1,
                                                   .looseList = false}};
    };
    auto level = [](std::optional<bool> checked) {
        return FfiListContext{
            .ordered = false, .marker = "-", .indent = 0, .ordinal = {}, .checked = checked};
    };
    // No box, an unticked box and a ticked box. An empty optional differs from one holding false,
    // so a plain list item must not equal an open task.
    const std::optional<bool> states[] = {std::nullopt, false, true};
    std::unordered_set<FfiBlockKind> kinds;
    std::unordered_set<FfiListContext> levels;
    for (auto a : states) {
        kinds.insert(item(a));
        levels.insert(level(a));
        for (auto b : states) {
            // Over the nine pairs, the values must be equal in exactly the three where a and b are
            // the same state.
            EXPECT_EQ(item(a) == item(b), a == b);
            EXPECT_EQ(level(a) == level(b), a == b);
        }
    }
    // The sets use both hash and equality; a size of 3 means no two states were merged.
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(levels.size(), 3u);
}

TEST(ValuesTest, TocTreesAreEqualOnlyWhenEveryLevelIs) {
    auto leaf = [](std::string text) {
        return FfiTocItem{.level = 3,
                          .text = std::move(text),
                          .utf16Offset = 20,
                          .sectionStart = 20,
                          .sectionEnd = 30,
                          .blockId = 3,
                          .children = {}};
    };
    // Builds a chain three levels deep, a over b over the given text, so that two trees can differ
    // only in the innermost item.
    auto tree = [&](std::string deepest) {
        FfiTocItem middle{.level = 2,
                          .text = "b",
                          .utf16Offset = 10,
                          .sectionStart = 10,
                          .sectionEnd = 30,
                          .blockId = 2,
                          .children = {leaf(std::move(deepest))}};
        return FfiTocItem{.level = 1,
                          .text = "a",
                          .utf16Offset = 0,
                          .sectionStart = 0,
                          .sectionEnd = 30,
                          .blockId = 1,
                          .children = {middle}};
    };
    EXPECT_EQ(tree("c"), tree("c"));
    EXPECT_EQ(hash_of(tree("c")), hash_of(tree("c")));
    EXPECT_NE(tree("c"), tree("d"));
    // Holds only if the hash takes in the children's children; one that stopped at the root or at
    // its direct children would give the same result for both trees.
    EXPECT_NE(hash_of(tree("c")), hash_of(tree("d")));

    FfiTocItem flattened = tree("c");
    // The root now has two children, b and c, with another c still under b. The extra sibling
    // alone must make it unequal.
    flattened.children.push_back(leaf("c"));
    EXPECT_NE(flattened, tree("c"));
}

TEST(ValuesTest, EnumCasesDifferByCaseAndByFields) {
    FfiLinkResolution without_anchor = FfiLinkResolution::resolved{.path = "a.md", .anchor = {}};
    FfiLinkResolution with_anchor = FfiLinkResolution::resolved{.path = "a.md", .anchor = "x"};
    // Carries the same "a.md" as the resolved values, so the inequality below has to come from the
    // case and not from the text.
    FfiLinkResolution unresolved = FfiLinkResolution::unresolved{.suggestedPath = "a.md"};
    EXPECT_NE(without_anchor, with_anchor);
    EXPECT_NE(without_anchor, unresolved);
    // Tags count from 1 in declaration order here, so the first case is 1 and not 0.
    EXPECT_EQ(with_anchor.tag(), 1);
    EXPECT_EQ(unresolved.tag(), 2);
    EXPECT_TRUE(unresolved.is<FfiLinkResolution::unresolved>());

    // Fields keep their own order in each type; the case with the field is the fourth.
    EXPECT_EQ(FfiEditCommand{FfiEditCommand::toggleHeading{.level = 2}}.tag(), 4);
    EXPECT_EQ(static_cast<int>(FfiDiffHunkLineKind::delete_), 2);
    EXPECT_EQ(static_cast<int>(FfiDiffLineKind::equal), 1);
    EXPECT_EQ(static_cast<int>(FfiTokenKind::inlineCode), 12);
}

TEST(ValuesTest, RecordsAreMutableValues) {
    FfiEditPlan plan{.replacements = {}, .postSelection = {}};
    FfiEditPlan copy = plan;
    // Changes the copy's list after copying; the original must stay empty, which shows that the
    // two don't share storage.
    copy.replacements.push_back({.start = 1, .end = 2, .text = "x"});
    copy.postSelection = FfiSelection{.start = 3, .end = 3};
    EXPECT_TRUE(plan.replacements.empty());
    EXPECT_NE(plan, copy);
    FfiContext context{.blockId = 1,
                       .block = FfiBlockKind::paragraph{},
                       .listStack = {},
                       .inline_ = {},
                       .table = {},
                       .codeFence = {},
                       .plainText = false};
    context.inline_.strike = true;
    EXPECT_TRUE(context.inline_.strike);
}

TEST(FfiErrorTest, Descriptions) {
    struct Case {
        FfiError error;
        const char* text;
    };
    const Case cases[] = {
        {FfiError::ReadOnly{}, "Quillet.FfiError.ReadOnly"},
        {FfiError::OutOfBounds{.offset = 12, .len = 40},
         "Quillet.FfiError.OutOfBounds(offset: 12, len: 40)"},
        {FfiError::Overlap{.start = 3, .end = 18446744073709551615u},
         "Quillet.FfiError.Overlap(start: 3, end: 18446744073709551615)"},
        {FfiError::Io{.message = "No such file or directory (os error 2)"},
         "Quillet.FfiError.Io(message: \"No such file or directory (os error 2)\")"},
        {FfiError::NotAllowed{.path = "/a \"b\"\\c"},
         "Quillet.FfiError.NotAllowed(path: \"/a \\\"b\\\"\\\\c\")"},
        {FfiError::Panic{.message = "line\nnext\ttab\x01"},
         "Quillet.FfiError.Panic(message: \"line\\nnext\\ttab\\u{1}\")"},
        {FfiError::Internal{.message = "caf\xC3\xA9"},
         "Quillet.FfiError.Internal(message: \"caf\xC3\xA9\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(FfiErrorTest, IsAThrownValueWithEquality) {
    FfiError error = FfiError::Storage{.message = "not found: snapshot 4"};
    try {
        throw error;
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "Quillet.FfiError.Storage(message: \"not found: snapshot 4\")");
        // The cast to a reference throws std::bad_cast if the caught object is not an FfiError, so
        // this also checks that the type survives being caught through its base.
        EXPECT_EQ(dynamic_cast<const FfiError&>(caught), error);
    }
    // The message is the same in both, so only the case tells them apart.
    EXPECT_NE(error, FfiError{FfiError::Runtime{.message = "not found: snapshot 4"}});
    EXPECT_EQ(hash_of(error), hash_of(FfiError{FfiError::Storage{"not found: snapshot 4"}}));
}

TEST(FfiInternalErrorTest, Descriptions) {
    using Kind = FfiInternalError::Kind;
    EXPECT_STREQ(FfiInternalError(Kind::bufferOverflow).what(),
                 "Reading the requested value would read past the end of the buffer");
    EXPECT_STREQ(FfiInternalError(Kind::incompleteData).what(),
                 "The buffer still has data after lifting its containing value");
    EXPECT_STREQ(FfiInternalError(Kind::unexpectedOptionalTag).what(),
                 "Unexpected optional tag; should be 0 or 1");
    EXPECT_STREQ(FfiInternalError(Kind::unexpectedEnumCase).what(),
                 "Raw enum value doesn't match any cases");
    EXPECT_STREQ(FfiInternalError(Kind::unexpectedNullPointer).what(),
                 "Raw pointer value was null");
    EXPECT_STREQ(FfiInternalError(Kind::unexpectedCallError).what(),
                 "CALL_ERROR but no errorClass specified");
    EXPECT_STREQ(FfiInternalError(Kind::unexpectedStaleHandle).what(),
                 "The object in the handle map has been dropped already");
    // Only checked to be non-empty, so the wording of this one is free to change.
    EXPECT_NE(FfiInternalError(Kind::unexpectedCallStatusCode).description(), "");

    auto panic = FfiInternalError::corePanic("index lock poisoned");
    EXPECT_EQ(panic.kind(), Kind::corePanic);
    // The message passed to the factory comes back as it is, with no prefix, unlike the fixed
    // texts of the other kinds.
    EXPECT_STREQ(panic.what(), "index lock poisoned");
}

} // namespace
} // namespace quillet::api
