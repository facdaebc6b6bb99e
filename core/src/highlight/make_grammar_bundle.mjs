// Build-time tool: turns TextMate grammars (JSON) into the compact binary
// bundle that the highlighter embeds. Includes are resolved here, so the run
// time never sees repository names: every rule is a record, every reference
// a rule number ("$base" stays symbolic because it depends on the grammar a
// fence starts with). Only rules reachable from the requested grammars are
// kept.
//
// Usage:
//   node make_grammar_bundle.mjs --dir <grammar folder> [--index <index.js>]
//        --out <file> [--cpp <symbol>] <root>[=<display name>]...
// A root is a grammar file name without ".json"; grammars the roots include
// (by scope name) are added with their own names. With --cpp the output is a
// C++ source defining `<symbol>` and `<symbol>_size`; otherwise raw bytes.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const NONE = 0xffffffff;
const BASE = 0xfffffffe;
const KIND = { container: 0, match: 1, beginEnd: 2, beginWhile: 3, include: 4 };

function parseArgs(argv) {
    const args = { roots: [] };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        if (a === '--dir') args.dir = argv[++i];
        else if (a === '--index') args.index = argv[++i];
        else if (a === '--out') args.out = argv[++i];
        else if (a === '--cpp') args.cpp = argv[++i];
        else {
            const eq = a.indexOf('=');
            args.roots.push(eq < 0 ? { file: a } : { file: a.slice(0, eq), display: a.slice(eq + 1) });
        }
    }
    if (!args.dir || !args.out || args.roots.length === 0) {
        throw new Error('usage: --dir <folder> --out <file> [--cpp <symbol>] [--index <index.js>] <root>...');
    }
    return args;
}

class Bundle {
    constructor() {
        this.stringIds = new Map();
        this.strings = [];
        this.rules = [];
        this.refs = []; // u32 pool: pattern lists, capture tables, token lists
        this.memo = new Map(); // rule object -> rule number
        this.grammars = [];
        this.byScope = new Map(); // scope name -> grammar record (loaded on demand)
    }

    sid(text) {
        if (text === undefined || text === null) return NONE;
        text = String(text);
        let id = this.stringIds.get(text);
        if (id === undefined) {
            id = this.strings.length;
            this.strings.push(text);
            this.stringIds.set(text, id);
        }
        return id;
    }

    list(values) {
        const at = this.refs.length;
        this.refs.push(...values);
        return [at, values.length];
    }
}

function main() {
    const args = parseArgs(process.argv.slice(2));
    return loadMetadata(args).then((meta) => build(args, meta));
}

async function loadMetadata(args) {
    const meta = new Map();
    if (args.index) {
        const mod = await import(pathToFileURL(path.resolve(args.index)).href);
        for (const g of mod.grammars ?? []) meta.set(g.name, g);
    }
    return meta;
}

function build(args, meta) {
    const files = new Map(); // scope name -> file stem
    for (const f of fs.readdirSync(args.dir)) {
        if (!f.endsWith('.json')) continue;
        const json = JSON.parse(fs.readFileSync(path.join(args.dir, f), 'utf8'));
        if (json.scopeName) files.set(json.scopeName, { stem: f.slice(0, -5), json });
    }
    const byStem = new Map([...files.values()].map((v) => [v.stem, v]));
    const displayOf = new Map(args.roots.map((r) => [r.file, r.display]));
    const b = new Bundle();

    function grammarFor(scope) {
        if (b.byScope.has(scope)) return b.byScope.get(scope);
        const found = files.get(scope);
        if (!found) {
            b.byScope.set(scope, null);
            return null;
        }
        const { stem, json } = found;
        const m = meta.get(stem) ?? {};
        const g = {
            stem,
            json,
            scope,
            display: displayOf.get(stem) ?? m.displayName ?? json.name ?? stem,
            root: NONE,
            tokens: new Set(),
            injections: [],
        };
        for (const t of [stem, ...(m.aliases ?? []), ...(json.fileTypes ?? [])]) {
            g.tokens.add(String(t).replace(/^\./, '').toLowerCase());
        }
        b.byScope.set(scope, g);
        b.grammars.push(g);
        const rootChain = json.repository ? [json.repository] : [];
        g.root = compile({ patterns: json.patterns ?? [] }, rootChain, g, true);
        for (const [selector, rule] of Object.entries(json.injections ?? {})) {
            g.injections.push([b.sid(selector), compile(rule, rootChain, g)]);
        }
        return g;
    }

    function resolveInclude(ref, chain, g) {
        if (ref === '$self') return g.root;
        if (ref === '$base') return BASE;
        if (ref.startsWith('#')) {
            const name = ref.slice(1);
            for (let level = chain.length - 1; level >= 0; level--) {
                const entry = chain[level][name];
                if (entry !== undefined) return compile(entry, chain.slice(0, level + 1), g);
            }
            return NONE;
        }
        const hash = ref.indexOf('#');
        const scope = hash < 0 ? ref : ref.slice(0, hash);
        const other = scope === g.scope ? g : grammarFor(scope);
        if (!other) return NONE;
        if (hash < 0) return other.root;
        const entry = other.json.repository?.[ref.slice(hash + 1)];
        return entry === undefined ? NONE : compile(entry, [other.json.repository], other);
    }

    function compileCaptures(caps, chain, g) {
        if (!caps || typeof caps !== 'object') return NONE;
        const table = [];
        for (const [key, rule] of Object.entries(caps)) {
            const group = Number(key);
            if (!Number.isInteger(group) || group < 0 || group > 999 || !rule || typeof rule !== 'object') continue;
            while (table.length <= group) table.push(NONE);
            table[group] = compile(rule, chain, g);
        }
        if (table.length === 0) return NONE;
        const [at, count] = b.list(table);
        b.refs.push(at, count);
        return b.refs.length - 2; // a capture table is the (offset, count) pair at this index
    }

    function compile(rule, chain, g, isRoot = false) {
        if (!rule || typeof rule !== 'object') return NONE;
        if (b.memo.has(rule)) return b.memo.get(rule);
        const index = b.rules.length;
        b.rules.push(null);
        b.memo.set(rule, index);
        if (isRoot) g.root = index; // "$self" inside the root must already see it
        if (rule.repository && !isRoot) chain = [...chain, rule.repository];

        const rec = {
            kind: KIND.container,
            flags: 0,
            name: isRoot ? NONE : b.sid(rule.name),
            contentName: isRoot ? NONE : b.sid(rule.contentName),
            re1: NONE,
            re2: NONE,
            caps1: NONE,
            caps2: NONE,
            target: NONE,
            patterns: [0, 0],
        };
        if (typeof rule.include === 'string') {
            rec.kind = KIND.include;
            rec.target = resolveInclude(rule.include, chain, g);
        } else if (rule.match !== undefined) {
            rec.kind = KIND.match;
            rec.re1 = b.sid(rule.match);
            rec.caps1 = compileCaptures(rule.captures, chain, g);
        } else if (rule.begin !== undefined) {
            const isWhile = rule.while !== undefined;
            rec.kind = isWhile ? KIND.beginWhile : KIND.beginEnd;
            rec.re1 = b.sid(rule.begin);
            rec.re2 = b.sid(isWhile ? rule.while : (rule.end ?? '(?!)'));
            rec.caps1 = compileCaptures(rule.beginCaptures ?? rule.captures, chain, g);
            rec.caps2 = compileCaptures(
                (isWhile ? rule.whileCaptures : rule.endCaptures) ?? rule.captures, chain, g);
            if (rule.applyEndPatternLast) rec.flags |= 1;
        }
        if (rec.kind !== KIND.include && rec.kind !== KIND.match && Array.isArray(rule.patterns)) {
            const pats = rule.patterns.map((p) => compile(p, chain, g)).filter((n) => n !== NONE);
            rec.patterns = b.list(pats);
        }
        b.rules[index] = rec;
        return index;
    }

    for (const root of args.roots) {
        const entry = byStem.get(root.file);
        if (!entry) throw new Error(`grammar not found: ${root.file}`);
        grammarFor(entry.json.scopeName);
    }
    write(args, serialize(b));
}

// Layout (little-endian u32 words):
//   magic "QGB1", string count, rule count, ref count, grammar count
//   strings: (byte offset, byte length) per string, then the bytes (padded to 4)
//   rules: 12 words each (kind, flags, name, contentName, re1, re2, caps1, caps2,
//          target, patterns offset, patterns count, reserved)
//   refs
//   grammars: 8 words each (name, scope, root, tokens offset, tokens count,
//             injections offset, injections count (pairs), reserved)
function serialize(b) {
    const grammarWords = [];
    for (const g of b.grammars) {
        const tokens = b.list([...g.tokens].map((t) => b.sid(t)));
        const inj = b.list(g.injections.flat());
        grammarWords.push(b.sid(g.display), b.sid(g.scope), g.root, tokens[0], tokens[1], inj[0],
            inj[1] / 2, 0);
    }
    // Strings last: the grammar records above may add some.
    const enc = new TextEncoder();
    const bytes = b.strings.map((s) => enc.encode(s));
    const textLen = bytes.reduce((n, x) => n + x.length, 0);
    const words = [];
    words.push(0x31424751, b.strings.length, b.rules.length, b.refs.length, b.grammars.length);
    let offset = 0;
    for (const x of bytes) {
        words.push(offset, x.length);
        offset += x.length;
    }
    const textWords = Math.ceil(textLen / 4);
    const headerWords = words.length;
    const ruleWords = [];
    for (const r of b.rules) {
        ruleWords.push(r.kind, r.flags, r.name, r.contentName, r.re1, r.re2, r.caps1, r.caps2,
            r.target, r.patterns[0], r.patterns[1], 0);
    }
    const total = headerWords + textWords + ruleWords.length + b.refs.length + grammarWords.length;
    const out = new Uint8Array(total * 4);
    const view = new DataView(out.buffer);
    let w = 0;
    for (const x of words) view.setUint32(4 * w++, x >>> 0, true);
    let at = 4 * w;
    for (const x of bytes) {
        out.set(x, at);
        at += x.length;
    }
    w += textWords;
    for (const list of [ruleWords, b.refs, grammarWords]) {
        for (const x of list) view.setUint32(4 * w++, x >>> 0, true);
    }
    return out;
}

function write(args, bytes) {
    if (!args.cpp) {
        fs.writeFileSync(args.out, bytes);
        return;
    }
    // A string literal compiles far faster than a list of numbers. Octal
    // escapes are used because they never swallow a following digit.
    const lines = [];
    let line = '';
    for (const c of bytes) {
        if (c >= 0x20 && c < 0x7f && c !== 0x22 && c !== 0x5c && c !== 0x3f) line += String.fromCharCode(c);
        else line += '\\' + c.toString(8).padStart(3, '0');
        if (line.length >= 120) {
            lines.push(`    "${line}"`);
            line = '';
        }
    }
    if (line.length > 0 || lines.length === 0) lines.push(`    "${line}"`);
    const sym = args.cpp;
    const text = `// Generated by make_grammar_bundle.mjs; do not edit.
#include <cstddef>

extern const char ${sym}[];
extern const std::size_t ${sym}_size;

alignas(8) const char ${sym}[] =
${lines.join('\n')};
const std::size_t ${sym}_size = ${bytes.length};
`;
    const tmp = args.out + '.tmp';
    fs.writeFileSync(tmp, text);
    fs.renameSync(tmp, args.out);
}

main().catch((e) => {
    console.error(`make_grammar_bundle: ${e.message}`);
    process.exit(1);
});
