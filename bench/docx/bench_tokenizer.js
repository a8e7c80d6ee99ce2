// The reference: the same package's JavaScript encoder on the same text.
// Usage: node bench_tokenizer.js PACKAGE_DIR FILE [RUNS]; prints "<tokens> <best ms>".
const fs = require("fs");
const path = require("path");
const [pkg, file, runsArg] = process.argv.slice(2);
const enc = require(path.resolve(pkg, "cjs/encoding/cl100k_base.js"));
const text = fs.readFileSync(file, "utf8");
const runs = Number(runsArg || 5);
let best = Infinity, tokens = 0;
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  tokens = enc.encode(text, { disallowedSpecial: new Set() }).length;
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (ms < best) best = ms;
}
console.log(`${tokens} ${best.toFixed(1)}`);
