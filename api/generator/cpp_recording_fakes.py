"""client/testing/recording_fakes.h: one fake per protocol of
client/protocols.h, for the tests of interface code. A fake records each
call with its arguments and answers from a script (results or FfiErrors in
order, then a fallback value), or from a handler the test sets. Like the
proxies, a fake takes calls from several threads at once: models call the
core from background work."""

from __future__ import annotations

from cpp_protocols import arg_name, method_name, param_type, params, protocol_name, result_type
from cpp_types import cpp_type
from idl import Api, Object, Operation

PATH = "client/testing/recording_fakes.h"

_PRELUDE = """\
// One answer after another: scripted results and errors in order, then the
// fallback (a default value unless the test sets one).
template <class R> class Script {
public:
    Script& then(R value) {
        steps_.emplace_back(std::move(value));
        return *this;
    }
    Script& thenThrow(FfiError error) {
        steps_.emplace_back(std::move(error));
        return *this;
    }
    R next() {
        if (steps_.empty()) {
            return fallback;
        }
        auto step = std::move(steps_.front());
        steps_.pop_front();
        if (auto* error = std::get_if<FfiError>(&step)) {
            throw *error;
        }
        return std::get<R>(std::move(step));
    }

    R fallback = defaultAnswer<R>();

private:
    std::deque<std::variant<R, FfiError>> steps_;
};

template <> class Script<void> {
public:
    Script& thenSucceed() {
        steps_.emplace_back();
        return *this;
    }
    Script& thenThrow(FfiError error) {
        steps_.emplace_back(std::move(error));
        return *this;
    }
    void next() {
        if (steps_.empty()) {
            return;
        }
        auto step = std::move(steps_.front());
        steps_.pop_front();
        if (step) {
            throw *step;
        }
    }

private:
    std::deque<std::optional<FfiError>> steps_;
};
"""


def _capital(name: str) -> str:
    return name[:1].upper() + name[1:]


def _recorded_type(api: Api, t) -> str:
    """How a call keeps an argument: values as they are, objects by address
    (to compare, not to use after the call)."""
    return f"const {t.name}*" if api.lowering(t) == "object" else cpp_type(t)


def _recorded_value(api: Api, arg) -> str:
    return f"&{arg_name(arg)}" if api.lowering(arg.type) == "object" else arg_name(arg)


def _handler_type(api: Api, op: Operation) -> str:
    types = ", ".join(param_type(api, a.type) for a in op.args)
    return f"std::function<{result_type(api, op.result)}({types})>"


def _method(out: list[str], api: Api, op: Operation) -> None:
    name = method_name(op)
    stem = op.camel  # delete, not delete_: members get suffixes of their own
    call_type = _capital(stem) + "Call"
    fields = " ".join(f"{_recorded_type(api, a.type)} {arg_name(a)};" for a in op.args)
    out.append(f"    struct {call_type} {{")
    if fields:
        out.append(f"        {fields}")
    out.append(f"        bool operator==(const {call_type}&) const = default;")
    out.append("    };")
    out.append(f"    std::vector<{call_type}> {stem}Calls;")
    out.append(f"    Script<{result_type(api, op.result)}> {stem}Script;")
    out.append(f"    // Answers in place of {stem}Script when set.")
    out.append(f"    {_handler_type(api, op)} on{_capital(stem)};")
    out.append("")
    signature = f"{result_type(api, op.result)} {name}({params(api, op)})"
    out.append(f"    {signature} override {{")
    out.append("        std::unique_lock lock(callsMutex);")
    out.append(f'        calls.emplace_back("{name}");')
    recorded = ", ".join(_recorded_value(api, a) for a in op.args)
    out.append(f"        {stem}Calls.push_back({call_type}{{{recorded}}});")
    args = ", ".join(arg_name(a) for a in op.args)
    out.append(f"        if (on{_capital(stem)}) {{")
    out.append("            lock.unlock();")
    out.append(f"            return on{_capital(stem)}({args});")
    out.append("        }")
    out.append(f"        return {stem}Script.next();")
    out.append("    }")
    out.append("")


def _fake(out: list[str], api: Api, obj: Object) -> None:
    name = "Recording" + obj.name
    out.append(f"class {name} : public {protocol_name(obj)} {{")
    out.append("public:")
    out.append("    // Held while a call is recorded and answered from its script (not")
    out.append("    // while a handler answers it); a test that reads the records while")
    out.append("    // background work may still call takes it too.")
    out.append("    std::mutex callsMutex;")
    out.append("    // The name of every method called, in order.")
    out.append("    std::vector<std::string> calls;")
    out.append("")
    for op in obj.methods:
        _method(out, api, op)
    out.append("};")
    out.append("")


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "// Recording fakes of the core's objects for the interface's tests. Per",
        "// method `m`: `mCalls` (the arguments of each call; objects by address),",
        "// `mScript` (what the next calls return or throw) and `onM` (a handler",
        "// that answers instead). `calls` lists every method called, in order.",
        "// Calls may come from several threads at once, as the proxies take them.",
        "//",
        "//   auto doc = std::make_shared<RecordingFfiDocument>();",
        "//   doc->revisionScript.then(2).thenThrow(FfiError{FfiError::ReadOnly{}});",
        "//   doc->onText = [] { return std::string(\"# Title\\n\"); };",
        "#pragma once",
        "",
        '#include "client/protocols.h"',
        "",
        "#include <cstdint>",
        "#include <deque>",
        "#include <functional>",
        "#include <memory>",
        "#include <mutex>",
        "#include <optional>",
        "#include <string>",
        "#include <utility>",
        "#include <variant>",
        "#include <vector>",
        "",
        "namespace quillet::api::testing {",
        "",
        "// A value a fake returns when nothing is scripted: the first case of an",
        "// enum, an empty or zero value of anything else.",
        "template <class R> R defaultAnswer() {",
        "    if constexpr (PlainEnumType<R>) {",
        "        return static_cast<R>(1);",
        "    } else {",
        "        return R{};",
        "    }",
        "}",
        "",
        _PRELUDE,
    ]
    for obj in api.objects:
        _fake(out, api, obj)
    out += ["} // namespace quillet::api::testing", ""]
    return "\n".join(out)
