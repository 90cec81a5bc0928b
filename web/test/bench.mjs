// How long the real documents take in the page against the program: each
// document's conversion as the page's worker times it, the page's whole run
// (files given to all lines written), and the program converting the same
// documents in one run; the median of several rounds. Run by bench/web_page.sh.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '../..');
const dist = path.join(top, 'web/dist');
const program = path.resolve(process.argv[2] || path.join(top, 'build/gcc/brasko'));
const realdocs = process.env.BRASKO_REALDOCS || path.resolve(top, '../shared/realdocs');
const rounds = Number(process.env.BRASKO_ROUNDS || 5);

const documents = fs.readdirSync(realdocs).filter((name) => /\.doc$/i.test(name)).map((name) => path.join(realdocs, name));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = http.createServer((request, response) => {
  const file = path.join(dist, new URL(request.url, 'http://x').pathname);
  if (!file.startsWith(dist) || !fs.existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html' : 'text/javascript' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await puppeteer.launch({ executablePath: process.env.BRASKO_CHROMIUM || '/usr/bin/chromium',
  headless: true, args: ['--no-sandbox', '--disable-gpu'] });

const perDocument = new Map();
const pageRuns = [];
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await page.waitForSelector('body[data-state="ready"]');
for (let round = 0; round <= rounds; ++round) {
  const input = await page.$('#files');
  const started = Date.now();
  await input.uploadFile(...documents);
  await page.waitForFunction((runs) => Number(document.body.dataset.runs || 0) > runs, {}, round);
  const elapsed = Date.now() - started;
  const rows = await page.$$eval('#results li', (items) => items.map((item) =>
    [item.querySelector('.line').textContent.split(' : ')[0], Number(item.dataset.milliseconds)]));
  if (round === 0) continue;  // the first round warms the engine up
  pageRuns.push(elapsed);
  for (const [name, milliseconds] of rows) perDocument.set(name, [...(perDocument.get(name) || []), milliseconds]);
}
await browser.close();
server.close();

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'brasko-bench-'));
for (const file of documents) fs.copyFileSync(file, path.join(folder, path.basename(file)));
const programRuns = [];
for (let round = 0; round <= rounds; ++round) {
  const started = process.hrtime.bigint();
  spawnSync(program, ['--yes', '--as-shown', ...documents.map((file) => path.basename(file))],
    { cwd: folder, stdio: 'ignore' });
  if (round > 0) programRuns.push(Number(process.hrtime.bigint() - started) / 1e6);
}
fs.rmSync(folder, { recursive: true });

const bytes = documents.reduce((sum, file) => sum + fs.statSync(file).size, 0);
let conversions = 0;
console.log('document           page (ms, median of ' + rounds + ')');
for (const [name, times] of perDocument) {
  conversions += median(times);
  console.log(`${name.padEnd(18)} ${median(times).toFixed(1).padStart(8)}`);
}
console.log(`${documents.length} documents, ${bytes} bytes, the faithful page (--as-shown, the page's default):`);
console.log(`  the page's conversions, summed:            ${conversions.toFixed(0)} ms`);
console.log(`  the page, files given to every line shown: ${median(pageRuns).toFixed(0)} ms`);
console.log(`  the program, one run for all of them:      ${median(programRuns).toFixed(0)} ms`);
