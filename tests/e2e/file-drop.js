#!/usr/bin/env node
'use strict';

// A file dropped on the application's window, as a person drops one from a file manager: the
// drag comes from another program through the X server (tests/support/drag-file.py), crosses the
// window, whose console is another process's view embedded in it, and ends on the plot. While
// it is over the window the console shows its drop veil; the dropped room is loaded and sent
// to the host; a file that is not a room, or one too large to be one, is kept out with the
// console's reason and changes nothing, and one that is no plain file is not read at all.
//
//   node tests/e2e/file-drop.js APPLICATION ARTIFACTS
//
// Under a display of its own (tests/e2e/run.sh).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { execFileSync, spawn } = require('node:child_process');

const { Home, startApplication } = require('./application.js');
const { Console } = require('./console.js');
const { Processes, exitWithin, freePort, startBlackHoleProxy } = require('./processes.js');
const { ROUTE } = require('./rooms.js');
const { attach, pollUntil } = require('./webdriver.js');
const x11 = require('./x11.js');

const [APP, ARTIFACTS] = process.argv.slice(2).map((arg) => arg && path.resolve(arg));
if (!APP || !ARTIFACTS) {
  console.error('usage: file-drop.js APPLICATION ARTIFACTS');
  process.exit(2);
}

const DRAG_FILE = path.join(__dirname, '..', 'support', 'drag-file.py');
// Where the file manager's window stands: under the console window, which the run's 1600 x 1000
// screen shows centred (1120 x 860 from 240, 70).
const SOURCE_AT = { x: 20, y: 940 };
const processes = new Processes();
const log = path.join(ARTIFACTS, 'application.log');

// A window offering `file` for dragging, once it is on the screen: where its label is.
async function fileManagerWindow(file) {
  const source = processes.add(spawn('/usr/bin/python3', [DRAG_FILE, file, SOURCE_AT.x, SOURCE_AT.y], {
    stdio: ['ignore', 'pipe', 'inherit'],
  }), 'drag-file.py');
  const lines = [];
  readline.createInterface({ input: source.stdout }).on('line', (line) => lines.push(line));
  const ready = await pollUntil('the file manager\'s window on the screen', 20000, () => lines.find((l) => l.startsWith('ready ')));
  const [x, y, width, height] = ready.split(' ').slice(1).map(Number);
  return { source, lines, centre: { x: x + width / 2, y: y + height / 2 } };
}

// Drags `file` from its window onto the middle of the plot and drops it there; on the way,
// the page's drop veil is looked for while the file is over the window.
async function dropOnThePlot(view, file) {
  const from = await fileManagerWindow(file);
  const plot = await view.session.rectOf('.plotwrap canvas');
  const over = view.screenPoint(plot.x + plot.width / 2, plot.y + plot.height / 2);
  x11.pressAndMove([from.centre, { x: from.centre.x + 30, y: from.centre.y - 30 }, over], 12);
  const veils = await pollUntil('the drop veil while the file is over the window', 10000,
    () => view.session.execute("return document.querySelectorAll('.dropveil').length || false;")).catch(() => 0);
  x11.release();
  await pollUntil('the drag to end', 10000, () => from.lines.some((l) => l.startsWith('drag ')));
  const ended = from.lines.find((l) => l.startsWith('drag '));
  from.source.kill();
  await from.source.exited;
  return { veils, ended };
}

const rail = (view) => view.session.execute(
  `return { name: document.getElementById('profileName').textContent,
            warn: (document.querySelector('.conrail .warnbox') || {}).textContent || null,
            veils: document.querySelectorAll('.dropveil').length };`);

async function main() {
  fs.rmSync(ARTIFACTS, { recursive: true, force: true });
  const files = path.join(ARTIFACTS, 'files');
  fs.mkdirSync(files, { recursive: true });
  x11.prepareCloseRequests();
  const proxy = await startBlackHoleProxy();

  // No room yet: the rail shows why a file is kept out.
  const home = new Home(path.join(ARTIFACTS, 'home'));
  home.writeSettings({ version: 1, routing: ROUTE });
  const automationPort = await freePort();
  const app = startApplication({ app: APP, processes, log, name: 'the application', home, automationPort, proxyPort: proxy.port });
  const { driver, session } = await attach({ target: `127.0.0.1:${automationPort}`, port: await freePort(), processes });
  const view = new Console({ session, pid: app.pid });
  await view.waitForPage();
  const untouched = home.settingsStamp();

  const cases = [
    ['notes.json', 'not json', { name: 'No room loaded', warn: 'That file is not valid JSON.', veils: 0 }, false],
    // Larger than any room profile: kept out unread.
    ['video.json', Buffer.alloc(17 * 1024 * 1024, 0x20), { name: 'No room loaded', warn: 'That file could not be read.', veils: 0 }, false],
    // Not a plain file: nothing is read (a reader would wait on it for ever), nothing shown.
    ['pipe.json', 'fifo', { name: 'No room loaded', warn: 'That file could not be read.', veils: 0 }, false],
    ['Garage.json', JSON.stringify({ match: [{ freqHz: 80, lowHz: 76, highHz: 84, q: 5, boostDbL: 6, boostDbR: 6 }] }),
      { name: 'Garage', warn: null, veils: 0 }, true],
  ];
  for (const [name, contents, shown, loads] of cases) {
    const file = path.join(files, name);
    if (contents === 'fifo') execFileSync('mkfifo', [file]);
    else fs.writeFileSync(file, contents);
    const { veils, ended } = await dropOnThePlot(view, file);
    assert.equal(veils, 1, `${name}: one veil while the file is over the window`);
    assert.equal(ended, 'drag ended', `${name}: the window took the drop`);
    const seen = await pollUntil(`${name}: its outcome on the page`, 15000, async () => {
      const now = await rail(view);
      return now.name === shown.name && now.warn === shown.warn ? now : false;
    }).catch(async () => rail(view));
    assert.deepEqual(seen, shown, `${name}: what the console shows`);
    if (!loads) {
      assert.equal(home.settingsStamp(), untouched, `${name}: nothing stored`);
      continue;
    }
    const state = await pollUntil('the dropped room in the settings', 15000, () => {
      const stored = home.readSettings().state;
      return stored && stored.profileName === 'Garage' ? stored : false;
    });
    assert.deepEqual(state.bands.map((b) => [b.freqHz, b.gainDb < 0]), [[80, true]], 'the dropped room\'s cut');
  }
  await view.screenshot(path.join(ARTIFACTS, 'dropped.png'));

  driver.kill();
  app.kill('SIGTERM');
  const { code, signal } = await exitWithin(app, 60000);
  assert.equal(signal, null);
  assert.equal(code, 0, `the application quit with exit status ${code}`);
  console.log('a dropped room was loaded, a dropped file that is not one was kept out with its reason');
}

// The proxy's held connections would keep the run alive: it ends when its work does.
main()
  .then(() => {
    processes.killAll();
    process.exit(0);
  })
  .catch((error) => {
    console.error(error && error.stack ? error.stack : error);
    // What the application and its helper said, for a failure seen only in CI's output.
    try {
      console.error(`--- the end of ${log}:\n${fs.readFileSync(log, 'utf8').split('\n').slice(-40).join('\n')}`);
    } catch (e) {
      // No log yet.
    }
    processes.killAll();
    process.exit(1);
  });
