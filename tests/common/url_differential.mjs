// Prints how Node's URL constructor reads each input of a case table, one JSON
// line per input, for url_differential_test.cpp to hold our parser against:
//   {"input": <line as written>, "decoded": <the input itself>, "ok": bool,
//    "protocol": "http:", "hostname": <string, or null when the URL has no host>,
//    "port": "" or digits}
//
// Table format (url_cases.txt), one input per line:
//   - a line starting with "##" is a comment; blank lines are skipped;
//   - escapes: \\ (a backslash), \t, \n, \r, \xHH (U+00HH), \uHHHH (U+HHHH;
//     a surrogate reads as U+FFFD, as URL parsers see it); any other backslash
//     is an error. Write leading or trailing spaces as \x20.
//
// Usage: node url_differential.mjs url_cases.txt
import { readFileSync } from "node:fs";

function decode(line) {
    let out = "";
    for (let i = 0; i < line.length; i++) {
        const c = line[i];
        if (c !== "\\") {
            out += c;
            continue;
        }
        const e = line[++i];
        const hex = (n) => {
            const digits = line.slice(i + 1, i + 1 + n);
            if (!new RegExp(`^[0-9A-Fa-f]{${n}}$`).test(digits)) {
                throw new Error(`bad \\${e} escape in: ${line}`);
            }
            i += n;
            const cp = parseInt(digits, 16);
            return cp >= 0xd800 && cp <= 0xdfff ? "\uFFFD" : String.fromCodePoint(cp);
        };
        if (e === "\\") out += "\\";
        else if (e === "t") out += "\t";
        else if (e === "n") out += "\n";
        else if (e === "r") out += "\r";
        else if (e === "x") out += hex(2);
        else if (e === "u") out += hex(4);
        else throw new Error(`unknown escape \\${e} in: ${line}`);
    }
    return out;
}

const path = process.argv[2];
if (!path) {
    console.error("usage: node url_differential.mjs <cases file>");
    process.exit(2);
}
const lines = readFileSync(path, "utf8").split("\n");
for (let raw of lines) {
    if (raw.endsWith("\r")) raw = raw.slice(0, -1);
    if (raw === "" || raw.startsWith("##")) continue;
    const input = decode(raw);
    const verdict = { input: raw, decoded: input, ok: false, protocol: null, hostname: null, port: null };
    try {
        const url = new URL(input);
        verdict.ok = true;
        verdict.protocol = url.protocol;
        // hostname is "" both for an empty host and for none; only the
        // serialization tells them apart ("foo://" against "foo:").
        verdict.hostname = url.href.startsWith(url.protocol + "//") ? url.hostname : null;
        verdict.port = url.port;
    } catch {
        // Not an absolute URL.
    }
    console.log(JSON.stringify(verdict));
}
