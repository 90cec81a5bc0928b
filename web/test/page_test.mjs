// The page in a real browser: headless Chromium loads web/dist/ from a server
// on 127.0.0.1, the real documents go into its file input, and what it gives
// (each document's line, each RTF, the ZIP) is compared with what the program
// gives for the same documents and options.
//
//   node --test web/test/page_test.mjs    (BRASKO_BINARY: the program; BRASKO_SCREENSHOT: where the picture goes)

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '../..');
const dist = path.join(top, 'web/dist');
const program = process.env.BRASKO_BINARY || path.join(top, 'build/gcc/brasko');
const realdocs = process.env.BRASKO_REALDOCS || path.resolve(top, '../shared/realdocs');
const screenshot = process.env.BRASKO_SCREENSHOT || path.join(top, 'build/web/web-page.png');

const documents = [
  ...fs.readdirSync(realdocs).filter((name) => /\.doc$/i.test(name)).map((name) => path.join(realdocs, name)),
  ...fs.readdirSync(path.join(realdocs, 'lf-only')).map((name) => path.join(realdocs, 'lf-only', name)),
];
const pictures = fs.readdirSync(path.join(realdocs, 'pictures')).map((name) => path.join(realdocs, 'pictures', name));

// Settings other than the defaults in every field that a document shows.
const customSettings = [
  '"BRASKO - Status File"',
  '"{\\f0\\fmodern Courier New;}{\\f8\\fswiss Arial;}{\\f16\\froman Times New;}"',
  '"\\f8 \\fs22 ","\\f8 \\fs18 ","\\f16 \\fs14 ","\\f16 \\fs40 "',
  '"1.25"',
  '"2","3","1","1.5"',
  '"YES"',
  '',
].join('\r\n');

let picturesCompared = 0;
let server;
let origin;
let browser;
const requests = [];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'brasko-web-'));

function serve(folder) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  return http.createServer((request, response) => {
    const file = path.join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
}

before(async () => {
  assert.ok(fs.existsSync(path.join(dist, 'index.html')), 'web/dist/ is built (bash web/build.sh)');
  assert.ok(fs.existsSync(program), `the program at ${program}`);
  server = serve(dist);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: process.env.BRASKO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function openPage(url = origin + '/index.html', viewport = { width: 1000, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => requests.push('page error: ' + error.message));
  await page.goto(url);
  await page.waitForSelector('body[data-state="ready"]');
  return page;
}

// What the page starts with: the faithful page, the automatic letters.
const pageDefaults = { letters: 'auto', asShown: true, keepLayout: false, pictures: false };

async function choose(page, options) {
  const { letters, asShown, keepLayout, pictures: withPictures } = { ...pageDefaults, ...options };
  await page.click(`input[name="letters"][value="${letters}"]`);
  for (const [id, on] of [['as-shown', asShown], ['keep-layout', keepLayout], ['pictures', withPictures]]) {
    const box = await page.$eval('#' + id, (element) => ({ checked: element.checked, disabled: element.disabled }));
    if (!box.disabled && box.checked !== on) await page.click('#' + id);
  }
}

// Puts the files into the page's file input and waits for the run they start.
async function drop(page, files) {
  const runs = await page.evaluate(() => Number(document.body.dataset.runs || 0));
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction((before) => Number(document.body.dataset.runs || 0) > before, { timeout: 120000 }, runs);
}

// Each document's line, and the bytes of its download where there is one.
async function results(page) {
  const rows = await page.$$eval('#results li', (items) => items.map((item) => {
    const link = item.querySelector('a');
    return { line: item.querySelector('.line').textContent, href: link && link.href, name: link && link.download,
      milliseconds: Number(item.dataset.milliseconds) };
  }));
  for (const row of rows) if (row.href) row.bytes = await fetchBytes(page, row.href);
  return rows;
}

async function fetchBytes(page, href) {
  const base64 = await page.evaluate(async (url) => {
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }, href);
  return Buffer.from(base64, 'base64');
}

// The program on the same files (documents and pictures) in a folder of their
// own: its lines and RTF files. Two documents or more, so that it writes a
// line for each.
function programRun(files, options = {}) {
  const { letters, asShown, keepLayout, pictures: withPictures, settings } = { ...pageDefaults, ...options };
  const folder = fs.mkdtempSync(path.join(scratch, 'program-'));
  for (const file of files) fs.copyFileSync(file, path.join(folder, path.basename(file)));
  if (settings) fs.writeFileSync(path.join(folder, 'BRASKO.inf'), settings);
  const names = files.map((file) => path.basename(file)).filter((name) => !/\.img$/i.test(name));
  assert.ok(names.length > 1, 'the program writes a line a document for two or more');
  const words = ['--yes', `--charset=${letters}`];
  if (asShown) words.push('--as-shown');
  if (keepLayout) words.push('--keep-layout');
  if (withPictures) words.push('--pictures');
  const run = spawnSync(program, [...words, ...names], { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = new Map();
  for (const line of run.stdout.toString('latin1').split(/\r?\n/)) {
    // The program's line begins with the document's place among all ("[ 3/19] "), which a page of drops has not.
    const text = line.trim().replace(/^\[ *\d+\/\d+\] /, '');
    const match = /^(\S+) : (.+)$/.exec(text);
    if (match) lines.set(match[1], text);
  }
  return { folder, lines, names };
}

// A picture's PNG as netpbm decodes it: the pixels, whatever the compression.
function pixels(hex) {
  const run = spawnSync('pngtopnm', [], { input: Buffer.from(hex.replace(/\s/g, ''), 'hex') });
  assert.equal(run.status, 0, 'pngtopnm decodes the picture');
  return run.stdout;
}

// The RTF with each picture's data taken out, and the pictures' pixels.
function splitPictures(rtf) {
  const found = [];
  const text = rtf.toString('latin1').replace(/(\{\\pict\\pngblip[^ ]* )([0-9a-f\r\n]*)\}/g, (_, head, hex) => {
    found.push(hex);
    return head + '[picture]}';
  });
  return { text, pictures: found };
}

function assertSameRtf(pageRtf, programRtf, name) {
  const fromPage = splitPictures(pageRtf);
  const fromProgram = splitPictures(programRtf);
  if (fromProgram.pictures.length === 0) {
    assert.ok(pageRtf.equals(programRtf), `${name}: the page's bytes are the program's`);
    return;
  }
  assert.equal(fromPage.text, fromProgram.text, `${name}: the same RTF around the pictures`);
  assert.equal(fromPage.pictures.length, fromProgram.pictures.length, `${name}: as many pictures`);
  picturesCompared += fromProgram.pictures.length;
  fromProgram.pictures.forEach((hex, index) => {
    assert.ok(pixels(fromPage.pictures[index]).equals(pixels(hex)), `${name}: picture ${index + 1}'s pixels`);
  });
}

function assertLikeProgram(rows, expected) {
  assert.deepEqual(rows.map((row) => row.line), expected.names.map((name) => expected.lines.get(name.toUpperCase())),
    'one line for each document, as the program writes it');
  for (const row of rows) {
    const rtfPath = row.name && path.join(expected.folder, row.name);
    if (!row.href) {
      assert.match(row.line, / : not converted, /, 'only a failed document has no download');
      continue;
    }
    assert.ok(fs.existsSync(rtfPath), `the program wrote ${row.name} too`);
    assertSameRtf(row.bytes, fs.readFileSync(rtfPath), row.name);
  }
}

// The page's defaults, then each option changed from the program's defaults.
const cases = [
  {},
  { asShown: true, letters: 'raw' },
  { asShown: true, settings: customSettings },
  { asShown: false, letters: 'auto' },
  { asShown: false, letters: 'raw' },
  { asShown: false, letters: 'atari' },
  { asShown: false, letters: 'pc' },
  { asShown: false, keepLayout: true },
  { asShown: false, pictures: true },
  { asShown: false, letters: 'raw', keepLayout: true, pictures: true },
  { asShown: false, settings: customSettings },
];

for (const options of cases) {
  const named = Object.entries(options).map(([key, value]) => key === 'settings' ? 'a BRASKO.inf' : `${key}=${value}`);
  const label = named.length ? named : ["the page's defaults"];
  test(`every real document, ${label.join(', ')}: the program's lines and bytes`, async () => {
    const page = await openPage();
    await choose(page, options);
    const files = [...documents, ...pictures];
    if (options.settings) {
      const settingsFile = path.join(fs.mkdtempSync(path.join(scratch, 'settings-')), 'BRASKO.inf');
      fs.writeFileSync(settingsFile, options.settings);
      files.push(settingsFile);
    }
    await drop(page, files);
    const rows = await results(page);
    const expected = programRun([...documents, ...pictures], options);
    const picturesBefore = picturesCompared;
    assertLikeProgram(rows, expected);
    if (options.pictures || options.asShown !== false) {
      assert.ok(picturesCompared > picturesBefore, 'pictures were compared');
    }
    if (Object.keys(options).length === 0) {
      const times = rows.map((row) => `${row.line.split(' : ')[0]} ${row.milliseconds.toFixed(1)} ms`);
      console.log('# in the page: ' + times.join(', '));
    }
    await page.close();
  });
}

test('a damaged document: the error report\'s message, and no download', async () => {
  const damaged = path.join(fs.mkdtempSync(path.join(scratch, 'damaged-')), 'DAMAGED.DOC');
  // A document cut off in its first lines.
  fs.writeFileSync(damaged, fs.readFileSync(path.join(realdocs, 'FUZZY.DOC')).subarray(0, 60));
  const fine = path.join(realdocs, 'LIESMICH.DOC');
  const page = await openPage();
  await drop(page, [damaged, fine]);
  const rows = await results(page);
  assertLikeProgram(rows, programRun([damaged, fine]));
  assert.match(rows[0].line, /^DAMAGED\.DOC : not converted, \S/);
  assert.equal(rows[0].href, null);
  assert.ok(rows[1].href, 'the document after it is converted');
  await page.close();
});

test('a BRASKO.inf that cannot be read: its message, and nothing converted, as the program does', async () => {
  const folder = fs.mkdtempSync(path.join(scratch, 'bad-settings-'));
  // A settings file cut off after its second line.
  const settings = path.join(folder, 'BRASKO.inf');
  fs.writeFileSync(settings, customSettings.split('\r\n').slice(0, 2).join('\r\n') + '\r\n');
  const files = [path.join(realdocs, 'FUZZY.DOC'), path.join(realdocs, 'TEAM.DOC')];
  for (const file of files) fs.copyFileSync(file, path.join(folder, path.basename(file)));
  // The program reads its settings from the folder it runs in.
  const run = spawnSync(program, ['--yes', ...files.map((file) => path.basename(file))],
    { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  const report = /^(.+) in module BRASKO/m.exec(run.stdout.toString('latin1'));
  assert.ok(report, 'the program gives the error report');
  const page = await openPage();
  await drop(page, [...files, settings]);
  const state = await page.$eval('#settings-state', (element) => element.textContent);
  assert.ok(state.includes('(' + report[1] + ')'), state);
  assert.equal(await page.$$eval('#results li', (items) => items.length), 0, 'no document is converted');
  await page.close();
});

test('the ZIP holds the RTF files the program\'s folder would hold', async () => {
  // A second document of the same RTF name is not converted, as in the program's run.
  const twin = path.join(fs.mkdtempSync(path.join(scratch, 'twin-')), 'TEAM.TXT');
  fs.copyFileSync(path.join(realdocs, 'LIESMICH.DOC'), twin);
  const files = [...documents, twin];
  const page = await openPage();
  await drop(page, files);
  const expected = programRun(files);
  const lines = await page.$$eval('#results li .line', (items) => items.map((item) => item.textContent));
  assert.deepEqual(lines, expected.names.map((name) => expected.lines.get(name.toUpperCase())));
  const zipHref = await page.$eval('#all a', (link) => link.href);
  assert.equal(await page.$eval('#all a', (link) => link.download), 'brasko-rtf.zip');
  const zip = path.join(scratch, 'all.zip');
  fs.writeFileSync(zip, await fetchBytes(page, zipHref));
  const out = path.join(scratch, 'unzipped');
  // Python's zipfile checks every entry's CRC as it extracts.
  const run = spawnSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); '
    + 'assert z.testzip() is None; z.extractall(sys.argv[2]); print("\\n".join(z.namelist()))', zip, out]);
  assert.equal(run.status, 0, run.stderr.toString());
  const names = run.stdout.toString().trim().split('\n');
  const written = fs.readdirSync(expected.folder).filter((name) => name.endsWith('.RTF')
    && fs.statSync(path.join(expected.folder, name)).size > 0);
  assert.deepEqual([...names].sort(), written.sort());
  for (const name of names) {
    assertSameRtf(fs.readFileSync(path.join(out, name)), fs.readFileSync(path.join(expected.folder, name)), name);
  }
  await page.close();
});

// A large document: STELLA.DOC's lines after its prologue, `times` over.
function largeDocument(name, times) {
  const stella = fs.readFileSync(path.join(realdocs, 'STELLA.DOC'));
  const prologueEnd = stella.indexOf('\r\n\u001f9', 0, 'latin1') + 2;
  const body = stella.subarray(prologueEnd);
  const file = path.join(fs.mkdtempSync(path.join(scratch, 'large-')), name);
  fs.writeFileSync(file, Buffer.concat([stella.subarray(0, prologueEnd), ...Array(times).fill(body)]));
  return file;
}

test('a document over 2 MB (which the program converts by blocks on helper threads): the same bytes', async () => {
  const files = [largeDocument('LARGE.DOC', 40), path.join(realdocs, 'FUZZY.DOC')];
  assert.ok(fs.statSync(files[0]).size > 2 * 1024 * 1024);
  const page = await openPage();
  await drop(page, files);
  assertLikeProgram(await results(page), programRun(files));
  await page.close();
});

test('a long conversion shows its progress and stops at once; the next one runs', async () => {
  const large = largeDocument('LARGE.DOC', 600);
  const page = await openPage();
  const input = await page.$('#files');
  await input.uploadFile(large, path.join(realdocs, 'LIESMICH.DOC'));
  await page.waitForFunction(() => /LARGE\.DOC : +\d+% Completed/.test(document.querySelector('#results').textContent),
    { timeout: 60000 });
  await page.focus('#stop');
  await page.keyboard.press('Enter');
  await page.waitForSelector('body[data-state="done"]');
  const lines = await page.$$eval('#results li .line', (items) => items.map((item) => item.textContent));
  assert.deepEqual(lines, ['LARGE.DOC : not converted, STOP'], 'the documents after it are not tried');
  assert.match(await page.$eval('#state', (state) => state.textContent), /stopped/);
  const next = [path.join(realdocs, 'FUZZY.DOC'), path.join(realdocs, 'TVHELL.DOC')];
  await drop(page, next);
  assertLikeProgram(await results(page), programRun(next));
  await page.close();
});

test('keyboard alone: the file chooser, an option and the downloads', async () => {
  const page = await openPage();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'drop');
  // The chooser is caught once it is surely watched for, before the key is pressed.
  const client = await page.createCDPSession();
  await client.send('Page.enable');
  await client.send('Page.setInterceptFileChooserDialog', { enabled: true });
  const opened = new Promise((resolve) => client.once('Page.fileChooserOpened', resolve));
  await page.keyboard.press('Enter');
  const chooser = await opened;
  await client.send('DOM.setFileInputFiles', { backendNodeId: chooser.backendNodeId,
    files: [path.join(realdocs, 'LIESMICH.DOC'), path.join(realdocs, '3d_menus.doc')] });
  await page.waitForFunction(() => Number(document.body.dataset.runs || 0) === 1);
  // To the letters, then from auto to atari with an arrow key: the documents convert again.
  while (await page.evaluate(() => document.activeElement.name !== 'letters')) await page.keyboard.press('Tab');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => Number(document.body.dataset.runs) === 2);
  const rows = await results(page);
  assertLikeProgram(rows, programRun([path.join(realdocs, 'LIESMICH.DOC'), path.join(realdocs, '3d_menus.doc')],
    { letters: 'atari' }));
  const reached = [];
  for (let step = 0; step < 20; ++step) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement.getAttribute('download'));
    if (focused) reached.push(focused);
  }
  assert.deepEqual([...new Set(reached)], ['LIESMICH.RTF', '3D_MENUS.RTF', 'brasko-rtf.zip']);
  await page.close();
});

test('opened from its folder (file://), the page converts as well', async () => {
  const page = await openPage(pathToFileURL(path.join(dist, 'index.html')).href);
  const two = [path.join(realdocs, 'TEAM.DOC'), path.join(realdocs, 'SYSSOL.DOC')];
  await drop(page, two);
  assertLikeProgram(await results(page), programRun(two));
  await page.close();
});

test('on a phone\'s screen nothing is wider than the screen; the screenshot', async () => {
  const phone = await openPage(undefined, { width: 390, height: 844, isMobile: true, hasTouch: true });
  await drop(phone, documents.slice(0, 4));
  assert.ok(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
    'no sideways scrolling');
  await phone.close();
  const page = await openPage(undefined, { width: 1000, height: 760 });
  const damaged = path.join(fs.mkdtempSync(path.join(scratch, 'damaged-')), 'DAMAGED.DOC');
  fs.writeFileSync(damaged, fs.readFileSync(path.join(realdocs, 'FUZZY.DOC')).subarray(0, 60));
  await drop(page, [...['SYSSOL.DOC', 'cmd.doc', 'LIESMICH.DOC', 'BINLINER.DOC', 'TEAM.DOC']
    .map((name) => path.join(realdocs, name)), damaged, ...pictures]);
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  await page.close();
});

test('nothing is loaded from another host', () => {
  const foreign = requests.filter((url) => !/^(http:\/\/127\.0\.0\.1:\d+\/|file:|blob:|data:)/.test(url));
  assert.deepEqual(foreign, []);
  assert.ok(requests.length > 0);
});
