#!/usr/bin/env node
'use strict';

// What the console costs while nobody touches it, and while a handle is dragged: the application
// on the simulated sound card with the demo room's correction running, its console shown (in its
// own window, under a display of its own when there is none), the share of one core used by the
// web process and by the helper that hosts the view (from /proc, over 30 s idle and over a drag),
// and the repaint time of the plot's frames during the drag, timed in the application's own view.
//
//   node bench/console-idle.js
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');

if (!process.env.DISPLAY) {
  const inner = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24 -noreset', process.execPath, __filename], { stdio: 'inherit' });
  process.exit(inner.status === null ? 1 : inner.status);
}

const Profile = require('../ui/js/profile.js');
const Page = require('../plugin/ui/plugin.js');
const { Home, startApplication } = require('../tests/e2e/application.js');
const { Console } = require('../tests/e2e/console.js');
const { Processes, freePort } = require('../tests/e2e/processes.js');
const { ROUTE } = require('../tests/e2e/rooms.js');
const { attach, pollUntil } = require('../tests/e2e/webdriver.js');
const x11 = require('../tests/e2e/x11.js');

const ROOT = path.join(__dirname, '..');
const APP = path.join(ROOT, 'build/app/Duzezavure_artefacts/RelWithDebInfo/Duzezavure');
const IDLE_S = 30;
const DRAG_MOVES = 600;
const GOALS = { webIdle: 5, helperIdle: 3, repaintP95Ms: 8 };
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function demoState() {
  const demoRoom = require('../plugin/ui/demo-profile.js');
  return JSON.parse(Profile.toJson(Profile.stateForProfile(Profile.readProfile(demoRoom).profile)));
}

// A process's name and CPU time (user + system, in clock ticks), and its children.
function stat(pid) {
  const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  return { pid, name: text.slice(text.indexOf('(') + 1, close), cpu: Number(fields[11]) + Number(fields[12]) };
}

function children(pid) {
  const found = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const file = `/proc/${pid}/task/${task}/children`;
    if (fs.existsSync(file)) found.push(...fs.readFileSync(file, 'utf8').split(' ').filter(Boolean).map(Number));
  }
  return found;
}

function descendants(pid) {
  const all = [];
  for (const child of children(pid)) all.push(child, ...descendants(child));
  return all;
}

// The application, its view's helper and the helper's web process.
function consoleProcesses(appPid) {
  const tree = descendants(appPid).map(stat);
  const helper = tree.find((p) => p.name.startsWith('DuzezavureWeb'));
  const web = tree.find((p) => p.name.startsWith('WebKitWebProc'));
  return { app: appPid, helper: helper && helper.pid, web: web && web.pid };
}

// Shares of one core over a stretch: [before, after] CPU times over the seconds between.
function sample(pids) {
  const at = Date.now();
  const cpu = Object.fromEntries(Object.entries(pids).map(([k, pid]) => [k, stat(pid).cpu]));
  return { at, cpu };
}

function shares(before, after) {
  const seconds = (after.at - before.at) / 1000;
  return Object.fromEntries(Object.keys(before.cpu).map((k) => [k, (100 * (after.cpu[k] - before.cpu[k])) / TICKS / seconds]));
}

// Installed in the view: the time of every animation frame in which the plot painted.
function timeRepaints() {
  window.__repaints = [];
  const canvas = document.querySelector('.plotwrap canvas');
  const ctx = canvas.getContext('2d');
  const clear = ctx.clearRect;
  let painted = false;
  ctx.clearRect = function (...args) {
    painted = true;
    return clear.apply(this, args);
  };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) => raf((t) => {
    const start = performance.now();
    painted = false;
    try {
      return fn(t);
    } finally {
      if (painted) window.__repaints.push(performance.now() - start);
    }
  });
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;
}

async function main() {
  if (!fs.existsSync(APP)) throw new Error(`${APP} is missing: tools/build first`);
  const processes = new Processes();
  const folder = path.join(ROOT, 'build/bench-console-idle');
  const home = new Home(folder);
  home.writeSettings({ version: 1, state: demoState(), routing: ROUTE });
  const automationPort = await freePort();
  const app = startApplication({ app: APP, processes, log: path.join(folder, 'application.log'), name: 'console idle', home, automationPort });
  try {
    const { session } = await attach({ target: `127.0.0.1:${automationPort}`, port: await freePort(), processes });
    const view = new Console({ session, pid: app.pid });
    await view.waitForPage();
    await view.waitForText('.curvehead h1', (text) => text.startsWith('Demo room'), 30000);
    const pids = await pollUntil('the helper and its web process', 30000, async () => {
      const found = consoleProcesses(app.pid);
      return found.helper && found.web ? found : false;
    });

    // What follows the start (the kernel's first designs, the fonts, the first meters) settles first.
    await sleep(10000);
    const idleStart = sample(pids);
    await sleep(IDLE_S * 1000);
    const idle = shares(idleStart, sample(pids));

    // A drag to and fro along the plot through the X server, a small step at a time.
    await session.execute(`(${timeRepaints})()`);
    const state = Profile.fromJson(JSON.stringify(demoState()));
    const canvas = await session.execute(
      `const c = document.querySelector('.plotwrap canvas'); const r = c.getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height, layoutWidth: c.clientWidth, layoutHeight: c.clientHeight };`);
    const g = Page.plotGeometry(canvas.layoutWidth, canvas.layoutHeight, Page.plotCurves(Profile.sanitizeState(state), 48000).maxDb);
    const band = state.bands[Math.floor(state.bands.length / 2)];
    const at = (f, db) => view.screenPoint(canvas.x + (g.x(f) * canvas.width) / canvas.layoutWidth, canvas.y + (g.y(db) * canvas.height) / canvas.layoutHeight);
    const start = at(band.freqHz, band.gainDb);
    const points = [start];
    for (let i = 1; i <= DRAG_MOVES; i++) points.push({ x: start.x + 60 * Math.sin((i / 50) * Math.PI), y: start.y + 30 * Math.sin((i / 80) * Math.PI) });
    const dragStart = sample(pids);
    x11.pressAndMove(points, 1);
    x11.release();
    const drag = shares(dragStart, sample(pids));
    const repaints = await session.execute('return window.__repaints.slice();');

    const line = (what, s) => `${what}: web process ${s.web.toFixed(1)} % of a core, helper ${s.helper.toFixed(1)} %, application ${s.app.toFixed(1)} %`;
    console.log(`${line(`idle ${IDLE_S} s, console shown`, idle)} (goals: web ≤ ${GOALS.webIdle} %, helper ≤ ${GOALS.helperIdle} %)`);
    console.log(`${line(`dragging a handle (${DRAG_MOVES} moves, ${repaints.length} repaints)`, drag)}`);
    console.log(`drag repaint in the view: p50 ${percentile(repaints, 50).toFixed(2)} ms, p95 ${percentile(repaints, 95).toFixed(2)} ms (goal ≤ ${GOALS.repaintP95Ms} ms)`);
  } finally {
    processes.killAll();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
