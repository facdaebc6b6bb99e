"""The interface definition (quillet.api): its parser and the model every
output of the generator is rendered from.

The model is complete on purpose: every output (C++ types, checksums, and
later entry points, proxies and protocols) reads the same objects, so nothing
about the interface is decided twice. Names are given in every form an output
needs (snake_case, lowerCamelCase, C++ identifier, C symbol).
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

PRIMITIVES = ("u8", "u32", "u64", "i64", "f64", "bool", "string", "bytes")

# `path` is a string that names a file or folder: it crosses as a string and
# its checksum is a string's, but the core refuses one that holds a NUL, which
# the file system would take for its end.
PATH = "path"

# C++ keywords and alternative tokens, plus the macros that Qt and GNU mode
# define. A name that collides gets one trailing underscore, everywhere.
CPP_RESERVED = frozenset(
    """
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char
    char8_t char16_t char32_t class compl concept const consteval constexpr
    constinit const_cast continue co_await co_return co_yield decltype default
    delete do double dynamic_cast else enum explicit export extern false float
    for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register
    reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef
    typeid typename union unsigned using virtual void volatile wchar_t while xor
    xor_eq emit signals slots linux unix
    """.split()
)


def cpp_name(name: str) -> str:
    """The C++ spelling of an interface name: the name itself, or the name
    with a trailing underscore when it is reserved in C++."""
    return name + "_" if name in CPP_RESERVED else name


def camel(snake: str) -> str:
    """lowerCamelCase of a snake_case name (utf16_offset -> utf16Offset)."""
    head, *rest = snake.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


# --- types -----------------------------------------------------------------


@dataclass(frozen=True)
class TypeRef:
    """A type as written: a primitive or declared name, or an optional or
    sequence of another type."""

    kind: str  # "primitive", "named", "optional", "sequence"
    name: str = ""  # primitive or declared name
    inner: TypeRef | None = None
    is_path: bool = field(default=False, compare=False)  # a string written as `path`

    def canonical(self) -> str:
        if self.kind == "optional":
            return self.inner.canonical() + "?"
        if self.kind == "sequence":
            return "[" + self.inner.canonical() + "]"
        return self.name

    def named_types(self) -> list[str]:
        if self.inner is not None:
            return self.inner.named_types()
        return [self.name] if self.kind == "named" else []

    def holds_path(self) -> bool:
        """A path, or an optional or sequence of paths."""
        return self.inner.holds_path() if self.inner is not None else self.is_path


@dataclass
class Field:
    name: str  # lowerCamelCase, as declared
    type: TypeRef
    doc: str = ""

    @property
    def cpp(self) -> str:
        return cpp_name(self.name)


@dataclass
class Record:
    name: str
    fields: list[Field]
    doc: str = ""


@dataclass
class Case:
    name: str
    fields: list[Field]
    doc: str = ""

    @property
    def cpp(self) -> str:
        return cpp_name(self.name)


@dataclass
class Enum:
    """An enum; `is_error` marks FfiError, the interface's one error."""

    name: str
    cases: list[Case]
    doc: str = ""
    is_error: bool = False

    @property
    def has_fields(self) -> bool:
        return self.is_error or any(case.fields for case in self.cases)


# --- operations --------------------------------------------------------------


@dataclass
class Arg:
    name: str  # snake_case, as in decoding failure texts
    type: TypeRef

    @property
    def camel(self) -> str:
        return camel(self.name)

    @property
    def cpp(self) -> str:
        return cpp_name(self.name)

    @property
    def cpp_camel(self) -> str:
        """The client's C++ name: applyEdit, delete_."""
        return cpp_name(camel(self.name))


@dataclass
class Operation:
    """A constructor, method or free function."""

    kind: str  # "constructor", "method", "function"
    name: str  # snake_case
    args: list[Arg]
    result: TypeRef | None  # None: no result. Constructors: the object.
    throws: bool
    object: str = ""  # owning object's name; empty for functions
    checksum: int = 0  # filled in by Api.finish()
    signature: str = ""  # the canonical text the checksum is taken of

    @property
    def camel(self) -> str:
        return camel(self.name)

    @property
    def cpp(self) -> str:
        return cpp_name(self.name)

    @property
    def cpp_camel(self) -> str:
        """The client's C++ name: applyEdit, delete_."""
        return cpp_name(camel(self.name))

    @property
    def symbol_words(self) -> str:
        """kind, object and name as the symbol names write them:
        method_ffistore_add_recent, constructor_ffihistory_open_default,
        func_fuzzy_rank."""
        if self.kind == "function":
            return "func_" + self.name
        return f"{self.kind}_{self.object.lower()}_{self.name}"


@dataclass
class Object:
    name: str
    constructors: list[Operation]
    methods: list[Operation]
    doc: str = ""


@dataclass
class Api:
    contract_version: int
    symbol_prefix: str
    records: list[Record]
    enums: list[Enum]
    objects: list[Object]
    functions: list[Operation]

    # -- lookups --

    def value_type(self, name: str) -> Record | Enum | None:
        for record in self.records:
            if record.name == name:
                return record
        for enum in self.enums:
            if enum.name == name:
                return enum
        return None

    def object(self, name: str) -> Object | None:
        return next((o for o in self.objects if o.name == name), None)

    @property
    def error(self) -> Enum:
        return next(e for e in self.enums if e.is_error)

    # -- the C boundary --

    def lowering(self, t: TypeRef) -> str:
        """How a value of type `t` crosses the C boundary as an argument or
        result: "integer" (u32, u64, i64 directly), "bool" (one signed byte,
        0 or 1), "object" (a u64 handle of one reference), "text" (a
        CoreBuffer of bare UTF-8) or "serialised" (a CoreBuffer holding the
        codec's form; every other type, u8 and f64 included)."""
        if t.kind == "primitive" and t.name in ("u32", "u64", "i64"):
            return "integer"
        if t.kind == "primitive" and t.name == "bool":
            return "bool"
        if t.kind == "primitive" and t.name == "string":
            return "text"
        if t.kind == "named" and self.object(t.name) is not None:
            return "object"
        return "serialised"

    def c_type(self, t: TypeRef | None) -> str:
        """The C type an entry point takes or returns for `t` (None: void)."""
        if t is None:
            return "void"
        lowering = self.lowering(t)
        if lowering == "integer":
            return {"u32": "uint32_t", "u64": "uint64_t", "i64": "int64_t"}[t.name]
        return {"bool": "int8_t", "object": "uint64_t"}.get(lowering, "CoreBuffer")

    # -- C symbols --

    def operation_symbol(self, op: Operation) -> str:
        return f"{self.symbol_prefix}fn_{op.symbol_words}"

    def checksum_symbol(self, op: Operation) -> str:
        return f"{self.symbol_prefix}checksum_{op.symbol_words}"

    def clone_symbol(self, obj: Object) -> str:
        return f"{self.symbol_prefix}fn_clone_{obj.name.lower()}"

    def free_symbol(self, obj: Object) -> str:
        return f"{self.symbol_prefix}fn_free_{obj.name.lower()}"

    @property
    def buffer_from_bytes_symbol(self) -> str:
        return self.symbol_prefix + "buffer_from_bytes"

    @property
    def buffer_free_symbol(self) -> str:
        return self.symbol_prefix + "buffer_free"

    @property
    def contract_version_symbol(self) -> str:
        return self.symbol_prefix + "contract_version"

    # -- order --

    def operations(self) -> list[Operation]:
        """Every operation with a checksum, in the order of the client's
        load-time check: the free functions, then the methods object by
        object (objects and methods alphabetical), then the constructors."""
        objects = sorted(self.objects, key=lambda o: o.name)
        methods = [m for o in objects for m in sorted(o.methods, key=lambda m: m.name)]
        constructors = [c for o in objects for c in o.constructors]
        return list(self.functions) + methods + constructors

    def value_types_in_dependency_order(self) -> list[Record | Enum]:
        """Records and enums ordered so that each comes after every type its
        fields hold (a record may hold a sequence of itself)."""
        declared = {t.name: t for t in [*self.records, *self.enums]}
        ordered: list[Record | Enum] = []
        state: dict[str, str] = {}

        def fields_of(t):
            return t.fields if isinstance(t, Record) else [f for c in t.cases for f in c.fields]

        def visit(t):
            if state.get(t.name) == "done":
                return
            if state.get(t.name) == "visiting":
                raise DefinitionError(f"{t.name} holds itself through another type")
            state[t.name] = "visiting"
            for f in fields_of(t):
                for dep in _held_by_value(f.type):
                    if dep != t.name and dep in declared:
                        visit(declared[dep])
            state[t.name] = "done"
            ordered.append(t)

        for t in [*self.records, *self.enums]:
            visit(t)
        return ordered

    # -- checksums --

    def finish(self) -> Api:
        """Validates the definition and computes every checksum."""
        _validate(self)
        for op in self.operations():
            op.signature = self._signature(op)
            op.checksum = checksum16(op.signature)
        return self

    def _signature(self, op: Operation) -> str:
        """The canonical text of an operation: its own line, then the
        definition of every record and enum it reaches, so that a change to
        any type an operation carries changes its checksum."""
        args = ",".join(f"{a.name}:{a.type.canonical()}" for a in op.args)
        result = op.result.canonical() if op.result else "()"
        head = f"{op.kind} {op.object.lower()} {op.name}({args})->{result}"
        if op.throws:
            head += " throws"
        reached: set[str] = set()
        pending = [n for a in op.args for n in a.type.named_types()]
        if op.result:
            pending += op.result.named_types()
        while pending:
            name = pending.pop()
            if name in reached:
                continue
            reached.add(name)
            t = self.value_type(name)
            if t is not None:
                pending += [n for f in _fields(t) for n in f.type.named_types()]
        definitions = [self._definition(self.value_type(n)) for n in sorted(reached)
                       if self.value_type(n) is not None]
        return ";".join([head, *definitions])

    @staticmethod
    def _definition(t: Record | Enum) -> str:
        def fields(fs):
            return ",".join(f"{f.name}:{f.type.canonical()}" for f in fs)

        if isinstance(t, Record):
            return f"record {t.name}{{{fields(t.fields)}}}"
        cases = ",".join(c.name + (f"{{{fields(c.fields)}}}" if c.fields else "") for c in t.cases)
        return f"enum {t.name}{{{cases}}}"


def _fields(t: Record | Enum) -> list[Field]:
    return t.fields if isinstance(t, Record) else [f for c in t.cases for f in c.fields]


def _held_by_value(t: TypeRef) -> list[str]:
    """Declared types that a field of type `t` needs defined first. A type may
    still hold a sequence of itself (the caller skips its own name)."""
    return t.named_types()


def fnv1a64(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def checksum16(signature: str) -> int:
    """FNV-1a 64 of the signature's UTF-8 bytes, folded to 16 bits by XOR."""
    h = fnv1a64(signature.encode("utf-8"))
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


# --- parser ------------------------------------------------------------------


class DefinitionError(Exception):
    pass


_TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<doc>///[^\n]*)
  | (?P<comment>//[^\n]*)
  | (?P<arrow>->)
  | (?P<punct>[{}()\[\]:;,?])
  | (?P<number>\d+)
  | (?P<string>"[^"\n]*")
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
    """,
    re.VERBOSE,
)


@dataclass
class _Token:
    kind: str
    text: str
    line: int


def _tokenize(text: str) -> list[_Token]:
    tokens: list[_Token] = []
    pos, line = 0, 1
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise DefinitionError(f"line {line}: unexpected character {text[pos]!r}")
        kind = m.lastgroup
        value = m.group()
        if kind not in ("space", "comment"):
            tokens.append(_Token(kind, value, line))
        line += value.count("\n")
        pos = m.end()
    tokens.append(_Token("end", "", line))
    return tokens


class _Parser:
    def __init__(self, text: str):
        self.tokens = _tokenize(text)
        self.i = 0

    # -- token helpers --

    def peek(self) -> _Token:
        return self.tokens[self.i]

    def next(self) -> _Token:
        tok = self.tokens[self.i]
        self.i += 1
        return tok

    def fail(self, message: str):
        raise DefinitionError(f"line {self.peek().line}: {message}")

    def expect(self, text: str) -> _Token:
        tok = self.next()
        if tok.text != text:
            self.i -= 1
            self.fail(f"expected '{text}', found '{tok.text}'")
        return tok

    def accept(self, text: str) -> bool:
        if self.peek().text == text:
            self.i += 1
            return True
        return False

    def ident(self) -> str:
        tok = self.next()
        if tok.kind != "ident":
            self.i -= 1
            self.fail(f"expected a name, found '{tok.text}'")
        return tok.text

    def docs(self) -> str:
        lines = []
        while self.peek().kind == "doc":
            lines.append(self.next().text[3:].strip())
        return " ".join(lines)

    # -- grammar --

    def parse(self) -> Api:
        contract, prefix = None, None
        records, enums, objects, functions = [], [], [], []
        while True:
            doc = self.docs()
            tok = self.peek()
            if tok.kind == "end":
                break
            word = self.ident()
            if word == "contract":
                contract = int(self.next().text)
                self.expect(";")
            elif word == "symbol_prefix":
                prefix = self.next().text.strip('"')
                self.expect(";")
            elif word == "record":
                records.append(Record(self.ident(), self.field_block(), doc))
            elif word in ("enum", "error"):
                name = self.ident()
                enums.append(Enum(name, self.cases(), doc, is_error=word == "error"))
            elif word == "object":
                objects.append(self.object(doc))
            elif word == "function":
                functions.append(self.operation("function", ""))
            else:
                self.i -= 1
                self.fail(f"unknown declaration '{word}'")
        if contract is None or prefix is None:
            raise DefinitionError("the definition needs 'contract' and 'symbol_prefix'")
        return Api(contract, prefix, records, enums, objects, functions)

    def type(self) -> TypeRef:
        if self.accept("["):
            inner = self.type()
            self.expect("]")
            t = TypeRef("sequence", inner=inner)
        else:
            name = self.ident()
            if name == PATH:
                t = TypeRef("primitive", "string", is_path=True)
            else:
                t = TypeRef("primitive" if name in PRIMITIVES else "named", name)
        if self.accept("?"):
            t = TypeRef("optional", inner=t)
        return t

    def field_block(self) -> list[Field]:
        self.expect("{")
        fields = []
        while True:
            doc = self.docs()
            if self.accept("}"):
                return fields
            name = self.ident()
            self.expect(":")
            fields.append(Field(name, self.type(), doc))
            self.expect(";")

    def cases(self) -> list[Case]:
        self.expect("{")
        cases = []
        while True:
            doc = self.docs()
            if self.accept("}"):
                return cases
            name = self.ident()
            if self.peek().text == "{":
                cases.append(Case(name, self.field_block(), doc))
            else:
                self.expect(";")
                cases.append(Case(name, [], doc))

    def object(self, doc: str) -> Object:
        name = self.ident()
        self.expect("{")
        constructors, methods = [], []
        while not self.accept("}"):
            self.docs()
            word = self.ident()
            if word == "constructor":
                constructors.append(self.operation("constructor", name))
            elif word == "method":
                methods.append(self.operation("method", name))
            else:
                self.i -= 1
                self.fail(f"expected 'constructor' or 'method', found '{word}'")
        return Object(name, constructors, methods, doc)

    def operation(self, kind: str, owner: str) -> Operation:
        name = self.ident()
        self.expect("(")
        args = []
        while not self.accept(")"):
            if args:
                self.expect(",")
            arg = self.ident()
            self.expect(":")
            args.append(Arg(arg, self.type()))
        result = None
        if kind == "constructor":
            result = TypeRef("named", owner)
        elif self.accept("->"):
            result = self.type()
        throws = self.accept("throws")
        self.expect(";")
        return Operation(kind, name, args, result, throws, owner)


def _validate(api: Api) -> None:
    names: set[str] = set()
    for t in [*api.records, *api.enums, *api.objects]:
        if t.name in names:
            raise DefinitionError(f"{t.name} is declared twice")
        names.add(t.name)
    if sum(e.is_error for e in api.enums) != 1:
        raise DefinitionError("exactly one error type must be declared")

    def check_type(t: TypeRef, where: str, allow_objects: bool):
        for name in t.named_types():
            if api.value_type(name) is None and not (allow_objects and api.object(name)):
                raise DefinitionError(f"{where}: unknown type {name}")

    def check_unique(items, where):
        seen = set()
        for item in items:
            if item.name in seen:
                raise DefinitionError(f"{where}: {item.name} appears twice")
            seen.add(item.name)

    for r in api.records:
        check_unique(r.fields, r.name)
        for f in r.fields:
            check_type(f.type, f"{r.name}.{f.name}", False)
            inner = f.type.inner if f.type.kind == "optional" else f.type
            if inner.kind == "named" and inner.name == r.name:
                raise DefinitionError(f"{r.name}.{f.name}: a record holds itself only in a sequence")
    for e in api.enums:
        check_unique(e.cases, e.name)
        for c in e.cases:
            if c.name in ("value", "tag"):
                raise DefinitionError(f"{e.name}: a case may not be named {c.name}")
            check_unique(c.fields, f"{e.name}.{c.name}")
            for f in c.fields:
                check_type(f.type, f"{e.name}.{c.name}.{f.name}", False)
    for op in [*api.functions, *(o for obj in api.objects for o in obj.constructors + obj.methods)]:
        where = f"{op.object or 'function'} {op.name}"
        check_unique(op.args, where)
        for a in op.args:
            check_type(a.type, where, True)
        if op.result:
            check_type(op.result, where, True)
    for obj in api.objects:
        check_unique(obj.constructors + obj.methods, obj.name)
    check_unique(api.functions, "functions")
    api.value_types_in_dependency_order()  # raises on a type that holds itself


def parse(text: str) -> Api:
    return _Parser(text).parse().finish()


def load(path: str) -> Api:
    with open(path, encoding="utf-8") as f:
        return parse(f.read())
