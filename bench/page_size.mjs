#!/usr/bin/env node
// The installer page's transferred size: every file of the built page, raw and
// Brotli-compressed at the highest quality (as the installer embeds it), with
// the JS and CSS totals the page loads at start-up.
//
//   node bench/page_size.mjs [dist folder]     (default apps/installer-gui/dist)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { fileURLToPath } from "node:url";

const dist = process.argv[2] ?? fileURLToPath(new URL("../apps/installer-gui/dist", import.meta.url));
const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(path);
  }
};
walk(dist);

const kb = (n) => (n / 1024).toFixed(1);
const rows = files.sort().map((path) => {
  const raw = readFileSync(path);
  const br = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
  return { file: "/" + relative(dist, path), raw: raw.length, br: br.length };
});

console.log("| file | raw KiB | brotli KiB |\n|---|---|---|");
for (const r of rows) console.log(`| ${r.file} | ${kb(r.raw)} | ${kb(r.br)} |`);
const sum = (pred) =>
  rows.filter(pred).reduce((acc, r) => ({ raw: acc.raw + r.raw, br: acc.br + r.br }), { raw: 0, br: 0 });
const startup = sum((r) => /^\/assets\/index-.*\.(js|css)$/.test(r.file));
const oneCatalogue = rows.find((r) => /^\/assets\/messages-/.test(r.file));
const all = sum(() => true);
console.log(`| start-up JS + CSS | ${kb(startup.raw)} | ${kb(startup.br)} |`);
if (oneCatalogue) console.log(`| plus one catalogue | ${kb(oneCatalogue.raw)} | ${kb(oneCatalogue.br)} |`);
console.log(`| everything embedded | ${kb(all.raw)} | ${kb(all.br)} |`);
