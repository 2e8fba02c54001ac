// Times JSON.parse and JSON.stringify(value, null, 1) on a board file, as the figures beside
// bench_board_file's (MiB/s, as Google Benchmark counts them). Usage: node bench/json_node.js FILE
'use strict';
const fs = require('fs');

const file = process.argv[2];
if (!file) {
  console.error('usage: node bench/json_node.js FILE');
  process.exit(2);
}
const text = fs.readFileSync(file, 'utf8');
const bytes = Buffer.byteLength(text);

function time(name, fn) {
  for (let i = 0; i < 3; i++) fn();  // warm up
  let runs = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < 2e9 || runs < 5) {
    fn();
    runs++;
    elapsed = Number(process.hrtime.bigint() - start);
  }
  const ms = elapsed / runs / 1e6;
  console.log(`${name.padEnd(28)} ${ms.toFixed(1).padStart(8)} ms  ${(bytes / 1048576 / (ms / 1e3)).toFixed(1).padStart(7)} MiB/s`);
}

let value;
time('node JSON.parse', () => { value = JSON.parse(text); });
let out;
time('node JSON.stringify(v,null,1)', () => { out = JSON.stringify(value, null, 1); });
if (out !== text) console.error('note: the re-written text differs from the file');
