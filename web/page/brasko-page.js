// The page: files picked or dropped, converted one after another in a worker
// (which a stop ends at once), a line for each document, a download for each
// RTF and a ZIP of them all. Nothing leaves the machine: the worker is made
// from the converter's own text, and every result is a Blob in the page.
'use strict';

// The worker's side. Its text is put in front of the converter's, so it runs
// in the worker alone and may use nothing of the page.
function braskoWorker() {
  let current = -1;
  const core = createBraskoCore({
    onProgress: (figure) => postMessage({ type: 'progress', index: current, figure }),
    print: () => {},
    printErr: () => {},
  });
  let jobs = 0;
  onmessage = async (event) => {
    try {
      await convertJob(event.data);
    } catch (error) {
      // The converter itself failed (out of memory, say): nothing more is tried in this worker.
      postMessage({ type: 'failed', index: current, message: String(error && error.message || error) });
    }
  };
  // The bytes in the converter's memory for the call `use` makes with them.
  function withBytes(module, bytes, use) {
    const pointer = module._malloc(Math.max(bytes.byteLength, 1));
    module.HEAPU8.set(new Uint8Array(bytes), pointer);
    try {
      return use(pointer, bytes.byteLength);
    } finally {
      module._free(pointer);
    }
  }
  async function convertJob(job) {
    const module = await core;
    const FS = module.FS;
    // The pictures where the conversion looks for them, a folder for each job;
    // the documents go in as bytes.
    const folder = '/job' + ++jobs;
    FS.mkdir(folder);
    FS.chdir(folder);
    for (const file of job.files) {
      if (/\.img$/i.test(file.name)) FS.writeFile(folder + '/' + file.name, new Uint8Array(file.bytes));
    }
    let settings = 0;
    let problem = '';
    if (job.settings) {
      settings = module._page_settings_new();
      problem = withBytes(module, job.settings, (pointer, size) =>
        module.ccall('page_settings_problem', 'string', ['number', 'number', 'number'], [settings, pointer, size]));
    }
    // As at the program's start: settings that cannot be read convert nothing.
    if (problem) postMessage({ type: 'settings', message: problem });
    for (let index = 0; index < job.documents.length && !problem; ++index) {
      current = index;
      const file = job.files.find((given) => given.name === job.documents[index]);
      const started = performance.now();
      const status = withBytes(module, file.bytes, (pointer, size) => module.ccall('page_convert', 'number',
        ['number', 'number', 'string', 'string', 'number', 'number', 'number', 'number', 'string'],
        [pointer, size, file.name, job.letters, job.asShown ? 1 : 0, job.keepLayout ? 1 : 0, job.pictures ? 1 : 0,
          settings, folder]));
      const milliseconds = performance.now() - started;
      const line = module.ccall('page_line', 'string', [], []);
      const rtfName = module.ccall('page_rtf_name', 'string', [], []);
      // Kept only when the program would keep it: a completed conversion.
      const rtfAt = module._page_rtf();
      const rtf = status === 0 ? module.HEAPU8.slice(rtfAt, rtfAt + module._page_rtf_size()).buffer : null;
      postMessage({ type: 'result', index, status, line, rtfName, rtf, milliseconds }, rtf ? [rtf] : []);
    }
    if (settings) module._page_settings_free(settings);
    for (const name of FS.readdir(folder)) {
      if (name !== '.' && name !== '..') FS.unlink(folder + '/' + name);
    }
    FS.chdir('/');
    FS.rmdir(folder);
    postMessage({ type: 'done' });
  }
}

// --- A ZIP of stored (uncompressed) entries -------------------------------

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// The entries' names are the program's RTF names: plain ASCII, so no flags.
function storedZip(entries, date) {
  const dosTime = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const dosDate = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = new TextEncoder().encode(entry.name);
    const crc = crc32(entry.bytes);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 10, true);             // version needed: 1.0
    local.setUint16(10, dosTime, true);
    local.setUint16(12, dosDate, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, entry.bytes.length, true);
    local.setUint32(22, entry.bytes.length, true);
    local.setUint16(26, name.length, true);
    parts.push(local.buffer, name, entry.bytes);
    const record = new DataView(new ArrayBuffer(46));
    record.setUint32(0, 0x02014b50, true);
    record.setUint16(4, 10, true);
    record.setUint16(6, 10, true);
    record.setUint16(12, dosTime, true);
    record.setUint16(14, dosDate, true);
    record.setUint32(16, crc, true);
    record.setUint32(20, entry.bytes.length, true);
    record.setUint32(24, entry.bytes.length, true);
    record.setUint16(28, name.length, true);
    record.setUint32(42, offset, true);
    central.push(record.buffer, name);
    offset += 30 + name.length + entry.bytes.length;
  }
  const centralSize = central.reduce((size, part) => size + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], { type: 'application/zip' });
}

// --- The page --------------------------------------------------------------

const page = {
  worker: null,
  files: [],        // every file of the last pick or drop: {name, bytes}
  settings: null,   // a BRASKO.inf's bytes, or null
  documents: [],    // the names to convert, in the order given
  links: [],        // object URLs to let go of before the next run
  running: false,
};

const $ = (id) => document.getElementById(id);

function startWorker() {
  const text = braskoCoreText + '\n(' + braskoWorker.toString() + ')();\n';
  const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
  page.worker = new Worker(url);
  URL.revokeObjectURL(url);
}

const isPicture = (name) => /\.img$/i.test(name);
const isSettings = (name) => name.toUpperCase() === 'BRASKO.INF';

async function takeFiles(fileList) {
  const files = Array.from(fileList);
  if (files.length === 0) return;
  const read = await Promise.all(files.map(async (file) => ({ name: file.name, bytes: await file.arrayBuffer() })));
  const settings = read.find((file) => isSettings(file.name));
  const others = read.filter((file) => !isSettings(file.name));
  // A BRASKO.inf alone changes the settings of the documents already there.
  if (settings) page.settings = settings.bytes;
  if (others.length > 0 || !settings) {
    page.files = others;
    page.documents = others.filter((file) => !isPicture(file.name)).map((file) => file.name);
  }
  showSettings();
  convertAll();
}

function showSettings() {
  $('settings-state').textContent = page.settings ? 'Settings: the BRASKO.inf given applies.' : 'Settings: the defaults.';
  $('forget-settings').hidden = !page.settings;
}

function options() {
  return {
    letters: document.querySelector('input[name="letters"]:checked').value,
    asShown: $('as-shown').checked,
    keepLayout: $('keep-layout').checked,
    pictures: $('pictures').checked,
  };
}

// The faithful page takes the kept layout and the pictures with it: shown
// ticked and fixed while it is on, the user's own choice again once it is off.
function showFaithful() {
  const on = $('as-shown').checked;
  for (const id of ['keep-layout', 'pictures']) {
    const box = $(id);
    if (on && !box.disabled) box.dataset.own = box.checked ? 'yes' : 'no';
    if (!on && box.disabled) box.checked = box.dataset.own === 'yes';
    if (on) box.checked = true;
    box.disabled = on;
  }
}

function clearResults() {
  for (const url of page.links) URL.revokeObjectURL(url);
  page.links = [];
  $('results').replaceChildren();
  $('all').replaceChildren();
}

function download(blob, name, text) {
  const url = URL.createObjectURL(blob);
  page.links.push(url);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.textContent = text;
  return link;
}

function convertAll() {
  if (page.documents.length === 0) {
    $('state').textContent = page.files.length ? 'No documents among the files given (only pictures).' : '';
    return;
  }
  if (page.running) stop(false);
  clearResults();
  const rows = page.documents.map((name) => {
    const row = document.createElement('li');
    const line = document.createElement('span');
    line.className = 'line';
    line.textContent = name.toUpperCase() + ' : waiting';
    row.append(line);
    $('results').append(row);
    return { row, line, done: false };
  });
  const converted = [];
  page.running = true;
  document.body.dataset.state = 'running';
  $('stop').disabled = false;
  $('state').textContent = 'Converting ' + rows.length + (rows.length === 1 ? ' document.' : ' documents.');
  $('progress').value = 0;
  $('progress').max = rows.length;
  const chosen = options();
  // How the run ended: 'done', 'stopped' (by the user) or 'ended' (the worker broke down).
  page.finish = (ending) => {
    page.running = false;
    page.finish = null;
    $('stop').disabled = true;
    document.body.dataset.state = 'done';
    document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    // As in the program, the documents after a stop are not tried, nor listed.
    const open = ending === 'stopped' ? rows.find((row) => !row.done) : null;
    if (open) {
      open.line.textContent = open.line.textContent.replace(/ : .*$/, ' : not converted, STOP');
      open.failed = true;
      open.row.classList.add('failed');
    }
    for (const row of rows) if (!row.done && row !== open) row.row.remove();
    const failed = rows.filter((row) => row.failed).length;
    const done = rows.filter((row) => row.done && !row.failed).length;
    $('state').textContent = done + ' converted, ' + failed + ' failed' + (ending === 'done' ? '.' : ', ' + ending + '.');
    if (converted.length > 1) {
      const zip = storedZip(converted, new Date());
      $('all').append(download(zip, 'brasko-rtf.zip', 'Download all ' + converted.length + ' RTF files as a ZIP'));
    }
  };
  page.worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'progress') {
      rows[message.index].line.textContent = page.documents[message.index].toUpperCase() + ' : ' + message.figure;
      // The bar counts documents, the one under way by its figure.
      $('progress').value = message.index + (parseInt(message.figure, 10) || 0) / 100;
    } else if (message.type === 'result') {
      const row = rows[message.index];
      row.done = true;
      row.line.textContent = message.line;
      row.row.dataset.milliseconds = message.milliseconds.toFixed(1);
      if (message.rtf) {
        const bytes = new Uint8Array(message.rtf);
        converted.push({ name: message.rtfName, bytes });
        const size = document.createElement('span');
        size.className = 'size';
        size.textContent = bytes.length.toLocaleString('en') + ' bytes';
        const link = download(new Blob([bytes], { type: 'application/rtf' }), message.rtfName,
          'Download ' + message.rtfName);
        row.row.append(size, ' \u00b7 ', link);
      } else {
        row.failed = true;
        row.row.classList.add('failed');
      }
      $('progress').value = message.index + 1;
    } else if (message.type === 'settings') {
      $('settings-state').textContent = 'Settings: the BRASKO.inf given cannot be read (' + message.message
        + '), so nothing is converted, as the program would not start with it.';
      for (const row of rows) row.row.remove();
      rows.length = 0;
    } else if (message.type === 'done') {
      page.finish('done');
    } else if (message.type === 'failed') {
      failed(message.index, message.message);
    }
  };
  page.worker.onerror = (event) => failed(rows.findIndex((row) => !row.done), event.message);
  // The worker broke down: its document is reported, the run ends there, and a fresh worker waits.
  const failed = (index, text) => {
    const row = rows[index];
    if (row && !row.done) {
      row.line.textContent = page.documents[index].toUpperCase() + ' : not converted, ' + text;
      row.failed = true;
      row.row.classList.add('failed');
      row.done = true;
    }
    page.worker.terminate();
    startWorker();
    page.finish('ended');
  };
  page.worker.postMessage({
    files: page.files.map((file) => ({ name: file.name, bytes: file.bytes.slice(0) })),
    settings: page.settings ? page.settings.slice(0) : null,
    documents: page.documents,
    ...chosen,
  });
}

// Ends the conversion at once: the worker is thrown away with whatever it was
// doing, and a fresh one waits for the next.
function stop(show) {
  if (!page.running) return;
  page.worker.terminate();
  startWorker();
  if (page.finish) {
    if (show) page.finish('stopped');
    else page.finish = null;
  }
  page.running = false;
}

function setUp() {
  startWorker();
  const input = $('files');
  input.addEventListener('change', () => {
    takeFiles(input.files);
    input.value = '';
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeFiles(event.dataTransfer.files);
  });
  // The whole drop area opens the file chooser, by click, Enter or space.
  drop.addEventListener('keydown', (event) => {
    if (event.target === drop && (event.key === 'Enter' || event.key === ' ')) {
      event.preventDefault();
      input.click();
    }
  });
  $('stop').addEventListener('click', () => stop(true));
  $('forget-settings').addEventListener('click', () => {
    page.settings = null;
    showSettings();
    convertAll();
  });
  for (const control of document.querySelectorAll('#options input')) {
    control.addEventListener('change', () => {
      showFaithful();
      convertAll();
    });
  }
  showFaithful();
  showSettings();
  document.body.dataset.state = 'ready';
}

if (typeof document !== 'undefined') setUp();
