/*
 * Turns errors into text for the user or the log. An FfiError is visited by the case its variant
 * holds, and each case builds its sentence from its own payload. The overload for std::exception
 * looks at the dynamic type, so an FfiError caught by its base still gets the sentence for its
 * case, while other exceptions fall back to what(). Text from the core and from what() is read as
 * UTF-8.
 */
#include "support/UserMessage.h"

#include "api/types.h"

#include <type_traits>
#include <variant>

namespace quillet::app {
namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The end of a range, offset + length, exact even where the sum does not fit
// in 64 bits.
QString rangeEnd(std::uint64_t offset, std::uint64_t length) {
    std::uint64_t end = 0;
    // On overflow, end still holds the sum modulo 2^64, which the digit-by-digit addition below
    // needs. Offset 2^64 - 1 with length 2 leaves end = 1 and gives 18446744073709551617.
    if (!__builtin_add_overflow(offset, length, &end)) {
        return QString::number(end);
    }
    // The sum is 2^64 + end: add the decimal digits of 2^64 to end's.
    const QString big = QStringLiteral("18446744073709551616");
    const QString small = QString::number(end).rightJustified(big.size(), u'0');
    QString sum(big.size(), u'0');
    int carry = 0;
    for (qsizetype i = big.size() - 1; i >= 0; --i) {
        const int digit = big[i].digitValue() + small[i].digitValue() + carry;
        sum[i] = QChar(u'0' + digit % 10);
        carry = digit / 10;
    }
    return carry ? QString::number(carry) + sum : sum;
}

} // namespace

QString userMessage(const api::FfiError& error) {
    using E = api::FfiError;
    return std::visit(
        [](const auto& c) -> QString {
            using Case = std::decay_t<decltype(c)>;
            // The branches are chosen at compile time for each case, so one may use fields that
            // only its own case has. A case that reaches the last branch must have a message.
            if constexpr (std::is_same_v<Case, E::ReadOnly>) {
                return QStringLiteral("The file is read-only.");
            } else if constexpr (std::is_same_v<Case, E::NotAllowed>) {
                return QStringLiteral("Quillet isn’t allowed to write to ") + text(c.path) + u'.';
            } else if constexpr (std::is_same_v<Case, E::OutOfBounds>) {
                return QStringLiteral("Edit range ") + QString::number(c.offset) + u'…' +
                       rangeEnd(c.offset, c.len) + QStringLiteral(" is outside the document.");
            } else if constexpr (std::is_same_v<Case, E::Overlap>) {
                return QStringLiteral("Overlapping edits at ") + QString::number(c.start) + u'…' +
                       QString::number(c.end) + u'.';
            } else if constexpr (std::is_same_v<Case, E::Panic>) {
                return QStringLiteral("The editing engine hit an internal error: ") +
                       text(c.message);
            } else {
                // Io, Encoding, Runtime, Storage, Internal: the core's own text.
                return text(c.message);
            }
        },
        error.value);
}

QString userMessage(const std::exception& error) {
    // The pointer form of the cast gives null for other exceptions instead of throwing.
    if (const auto* core = dynamic_cast<const api::FfiError*>(&error)) {
        return userMessage(*core);
    }
    return describe(error);
}

QString notFoundMessage(const QString& name) {
    return u'“' + name + QStringLiteral("” could not be found.");
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace quillet::app
