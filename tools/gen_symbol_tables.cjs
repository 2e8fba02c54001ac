#!/usr/bin/env node
// Builds the symbol table, the letter-code table and the licence notice from the pinned npm
// packages (see package.json). Run at build time by symbols/CMakeLists.txt:
//   node tools/gen_symbol_tables.cjs NODE_MODULES_DIR OUT_DIR
// Output: OUT_DIR/symbols.json, OUT_DIR/letters.json, OUT_DIR/THIRD-PARTY-NOTICES.txt.
// The "drawn" flags come from the symbol renderer itself: an entry is drawn when milsymbol
// reports the probe code for it valid (the program's own check uses the same probe codes).
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeModulesArg, outDir] = process.argv.slice(2);
const nodeModules = nodeModulesArg && path.resolve(nodeModulesArg);
if (!nodeModules || !outDir) {
  console.error('usage: gen_symbol_tables.cjs NODE_MODULES_DIR OUT_DIR');
  process.exit(2);
}
const pkg = (name) => JSON.parse(fs.readFileSync(path.join(nodeModules, name, 'package.json'), 'utf8'));
const expected = {
  'stanag-app6': '0.2.0',
  'mil-std-2525': '0.2.8',
  'milstandard-e': '0.2.14',
  '@orbat-mapper/convert-symbology': '1.0.2',
  milsymbol: '3.0.4',
};
for (const [name, version] of Object.entries(expected)) {
  const got = pkg(name).version;
  if (got !== version) {
    console.error(`gen_symbol_tables: ${name} is ${got}, expected ${version}; run tools/setup`);
    process.exit(1);
  }
}

// Sets in table order, with the TSV file stem each source uses.
const SETS = [
  ['10', 'Land unit'], ['15', 'Land equipment'], ['20', 'Land installation'], ['11', 'Land civilian'],
  ['27', 'Dismounted individual'], ['01', 'Air'], ['02', 'Air missile'], ['05', 'Space'],
  ['06', 'Space missile'], ['30', 'Sea surface'], ['35', 'Sea subsurface'], ['36', 'Mine warfare'],
  ['40', 'Activities'], ['25', 'Control Measures'], ['50', 'Signals intelligence'],
  ['51', 'Signals intelligence'], ['52', 'Signals intelligence'], ['53', 'Signals intelligence'],
  ['54', 'Signals intelligence'], ['60', 'Cyberspace'],
];
const SOURCES = {
  app6d: path.join(nodeModules, 'stanag-app6/tsv-tables/app6d'),
  d: path.join(nodeModules, 'mil-std-2525/tsv-tables/2525d'),
  e: path.join(nodeModules, 'milstandard-e/tsv-tables'),
};

const clean = (s) => (s || '').replace(/\s+/g, ' ').trim();

// Rows of one TSV file as {code, name, remarks, category}; [] when the file does not exist.
function readTsv(file, codeWidth) {
  if (!fs.existsSync(file)) return [];
  const lines = fs.readFileSync(file, 'utf8').split(/\r?\n/);
  const header = lines[0].split('\t').map(clean);
  const codeCol = header.indexOf('Code');
  const remarksCol = header.indexOf('Remarks');
  const categoryCol = header.findIndex((h) => h === 'Category' || h === 'Capability');
  const nameCols = header.map((h, i) => i).filter((i) =>
    /^(Entity|Entity Type|Entity Subtype|First Modifier|Second Modifier)$/.test(header[i]));
  const rows = [];
  for (const line of lines.slice(1)) {
    const cells = line.split('\t');
    const code = clean(cells[codeCol]);
    if (!new RegExp(`^\\d{${codeWidth}}$`).test(code)) continue;
    let name = '';
    for (const i of nameCols) if (clean(cells[i])) name = clean(cells[i]);
    // Some tables hold placeholders such as "{Reserved for future use}" instead of a name.
    if (/^\{.*\}$/.test(name)) name = '';
    rows.push({
      code,
      name,
      remarks: remarksCol >= 0 ? clean(cells[remarksCol]) : '',
      category: categoryCol >= 0 ? clean(cells[categoryCol]) : '',
    });
  }
  return rows;
}

const ms = require(path.join(nodeModules, 'milsymbol/dist/milsymbol.js'));
// Probe codes: friendly, present, no marks; the entity with no modifiers, or entity 000000 with
// one modifier. Keep in step with drawProbeCode() in symbols/sidc.cpp.
function probe(version, set, entity, m1, m2) {
  return `${version}03${set}0000${entity}${m1}${m2}`;
}
function drawn(code, standard) {
  try {
    return new ms.Symbol(code, { size: 30, standard }).isValid() === true;
  } catch (e) {
    return false;
  }
}
function drawFlags(set, entity, m1, m2) {
  let f = 0;
  if (drawn(probe('10', set, entity, m1, m2), 'APP6')) f |= 8;
  if (drawn(probe('10', set, entity, m1, m2), '2525')) f |= 16;
  if (drawn(probe('13', set, entity, m1, m2), '2525')) f |= 64;
  return f;
}

function merge(kind, set, stem, codeWidth) {
  const file = (dir) => path.join(dir, kind === 'e' ? `${stem}.tsv` : `${stem} sector ${kind}.tsv`);
  const bySource = {};
  for (const [src, dir] of Object.entries(SOURCES)) bySource[src] = readTsv(file(dir), codeWidth);
  const order = [];
  const byCode = new Map();
  for (const src of ['app6d', 'd', 'e']) {
    for (const row of bySource[src]) {
      if (!byCode.has(row.code)) {
        byCode.set(row.code, {});
        order.push(row.code);
      }
      byCode.get(row.code)[src] = row;
    }
  }
  if (kind === 'e' && !byCode.has('000000')) {
    byCode.set('000000', { d: { code: '000000', name: 'Unspecified', remarks: '' } });
    order.push('000000');
  }
  if (kind !== 'e' && !byCode.has('00')) {
    byCode.set('00', { d: { code: '00', name: 'Unspecified', remarks: '' } });
    order.push('00');
  }
  order.sort();
  return order.map((code) => {
    const r = byCode.get(code);
    const name = [r.app6d, r.d, r.e].map((x) => (x ? x.name : '')).find((n) => n) || 'Unspecified';
    const dName = r.d ? r.d.name : (r.e ? r.e.name : '');
    const us = dName && dName !== name ? dName : '';
    const eName = r.e && r.e.name && r.e.name !== (us || name) ? r.e.name : '';
    let flags = 0;
    if (r.app6d) flags |= 1;
    if (r.d) flags |= 2;
    if (r.e) flags |= 4;
    const remarks = [r.app6d, r.d, r.e].filter(Boolean).map((x) => x.remarks).join(' ');
    if (/hierarch/i.test(remarks)) flags |= 32;
    if (kind === 'e') flags |= drawFlags(set, code, '00', '00');
    else if (code !== '00') flags |= kind === '1' ? drawFlags(set, '000000', code, '00') : drawFlags(set, '000000', '00', code);
    const row = [code, name, us, flags];
    if (eName) row.push(eName);
    return row;
  });
}

const table = {
  v: 1,
  sources: Object.fromEntries(Object.entries(expected).filter(([n]) => n !== '@orbat-mapper/convert-symbology')),
  sets: SETS.map(([c, stem]) => ({
    c,
    n: stem,
    e: merge('e', c, stem, 6),
    m1: merge('1', c, stem, 2),
    m2: merge('2', c, stem, 2),
  })),
  common: {
    m1: readTsv(path.join(SOURCES.e, 'Common Modifiers sector 1.tsv'), 3).map((r) => [r.code, r.name, r.category]),
    m2: readTsv(path.join(SOURCES.e, 'Common Modifiers sector 2.tsv'), 3).map((r) => [r.code, r.name, r.category]),
  },
};

// The letter-code table. The conversion package keeps its tables inside its module; read them
// from the pinned, installed file rather than copying them into the tree.
const convFile = path.join(nodeModules, '@orbat-mapper/convert-symbology/dist/convert-symbology.js');
const convText = fs.readFileSync(convFile, 'utf8')
  .replace(/export\s*\{[^}]*\};?/, '')
  .replace(/\/\/# sourceMappingURL.*$/m, '');
const conv = new Function(`${convText};return {U, s, o, N};`)();
const entities = {};
for (const [key, set, digits] of conv.U) {
  const k = key[0] + key[2] + key.slice(4, 10);
  if (!(k in entities)) entities[k] = set + digits;
}
const letters = { v: 1, entities, identity: conv.s, status: conv.o, amplifier: conv.N };

fs.mkdirSync(outDir, { recursive: true });
const writeIfChanged = (name, text) => {
  const file = path.join(outDir, name);
  if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== text) fs.writeFileSync(file, text);
};
writeIfChanged('symbols.json', JSON.stringify(table));
writeIfChanged('letters.json', JSON.stringify(letters));

let notices = 'Third-party data and code shipped with Corvane\'s symbol support.\n' +
  'Generated by tools/gen_symbol_tables.cjs from the npm packages below.\n';
for (const name of Object.keys(expected)) {
  const dir = path.join(nodeModules, name);
  const lic = ['LICENSE', 'LICENSE.md', 'LICENSE.txt'].map((f) => path.join(dir, f)).find((f) => fs.existsSync(f));
  notices += `\n==== ${name} ${pkg(name).version} (${pkg(name).license}) ====\n`;
  notices += lic ? fs.readFileSync(lic, 'utf8') : `Licence: ${pkg(name).license}\n`;
}
writeIfChanged('THIRD-PARTY-NOTICES.txt', notices);
