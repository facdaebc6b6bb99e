// The observable-model pattern: a model is a QObject that owns its state and
// has one parameterless `<property>Changed` signal per observed property;
// views connect to the signals of what they read and pull the values.
//
// A property signals only when its value really changes (values compare with
// ==, so objects held by pointer compare by identity). A property the model
// documents as "signals on every write" uses assignAndNotify instead. Setters
// stay one line:
//
//     void setActiveIndex(int index) { assignIfChanged(m_activeIndex, index, this,
//     &DocumentSession::activeIndexChanged); }
#pragma once

#include <utility>

namespace quillet::app {

// Stores `value` in `field` and emits `changed` on `model` when they differed.
// Returns whether it changed.
template <class Field, class Value, class Model, class Signal>
bool assignIfChanged(Field& field, Value&& value, Model* model, Signal changed) {
    if (field == value) {
        return false;
    }
    field = std::forward<Value>(value);
    (model->*changed)();
    return true;
}

// Stores `value` in `field` and emits `changed` on `model`, equal or not.
template <class Field, class Value, class Model, class Signal>
void assignAndNotify(Field& field, Value&& value, Model* model, Signal changed) {
    field = std::forward<Value>(value);
    (model->*changed)();
}

// Raises a counter that carries repeated events (views that must react to
// every occurrence watch the counter) and emits `changed`.
template <class Counter, class Model, class Signal>
void raiseCounter(Counter& counter, Model* model, Signal changed) {
    ++counter;
    (model->*changed)();
}

} // namespace quillet::app
