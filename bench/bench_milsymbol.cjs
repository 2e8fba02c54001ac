#!/usr/bin/env node
// The same 1,000 codes as bench_symbols (the first entities of the generated table, friendly and
// present) drawn by the installed milsymbol under node: symbols per second, for comparison with
// the QJSEngine renderer.
//   node bench/bench_milsymbol.cjs build/data/symbols/symbols.json
'use strict';
const path = require('path');
const table = require(path.resolve(process.argv[2] || 'build/data/symbols/symbols.json'));
const ms = require(path.resolve(__dirname, '../node_modules/milsymbol/dist/milsymbol.js'));
const codes = [];
for (const s of table.sets) for (const e of s.e) if (codes.length < 1000) codes.push(`1003${s.c}0000${e[0]}0000`);
const run = () => {
  for (const c of codes) new ms.Symbol(c, { size: 30, standard: 'APP6' }).asSVG();
};
run();  // warm up the engine
const rounds = 5;
const t0 = process.hrtime.bigint();
for (let i = 0; i < rounds; ++i) run();
const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
console.log(`milsymbol ${ms.getVersion()} under node ${process.version}: ${Math.round((rounds * codes.length) / seconds)} symbols per second (${((seconds / rounds / codes.length) * 1e3).toFixed(3)} ms each)`);
