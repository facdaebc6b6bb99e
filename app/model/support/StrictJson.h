// Reading stored JSON the strict way: a member counts only when it is present
// with exactly the expected type (QJsonValue converts quietly otherwise).
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace quillet::app::json {

// The top-level object of `text`, or none when it is not one JSON object
// (malformed or not UTF-8).
inline std::optional<QJsonObject> parseObject(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A number with no fraction that fits in 64 bits; none for anything else.
inline std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger answers its fallback for a fraction or a number out of range,
    // so two different fallbacks agree only on a real integer.
    const qint64 answer = value.toInteger(0);
    if (answer != value.toInteger(1)) {
        return std::nullopt;
    }
    return answer;
}

inline std::optional<double> number(const QJsonValue& value) {
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

inline std::optional<bool> boolean(const QJsonValue& value) {
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

inline std::optional<QString> string(const QJsonValue& value) {
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace quillet::app::json
